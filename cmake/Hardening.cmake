# Debian's hardening flags (those dpkg-buildflags gives its own packages) for the Linux builds:
# stack protector, read-only relocations bound at load time, and fortified libc calls where
# optimisation lets the compiler check them. The sanitizer and fuzz builds have checks of
# their own; mingw has no ELF relocations to protect.
if(NOT WIN32 AND NOT NORVEX_SANITIZE AND NOT NORVEX_FUZZ)
  set(norvex_optimised $<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>,$<CONFIG:MinSizeRel>>)
  add_compile_options(-fstack-protector-strong $<${norvex_optimised}:-D_FORTIFY_SOURCE=2>)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
