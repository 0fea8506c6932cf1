/*
 * Launches a headless browser as a child process and drives it over two pipes, which the child
 * sees as descriptors 3 and 4; every message is a JSON object ended by a zero byte. start forks
 * the browser with a fresh profile directory, then asks for its targets until a page exists and
 * attaches a flattened session to it. evaluate and screenshot send commands on that session
 * through call, which matches each answer to its request by the id that send increments. close,
 * which the destructor also runs, asks the browser to quit, kills it if it lingers, closes the
 * pipes and removes the profile.
 */
#pragma once
// Headless Chromium for the browser test, driven over its DevTools pipe (it reads commands on
// descriptor 3 and writes answers on 4, each a JSON text ended by a zero byte): open a page,
// evaluate expressions in it, take a screenshot.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace console_test {

class Chromium {
public:
    // The browser's program, or "" when none is installed.
    static std::string find() {
        // The first of the two fixed paths that is executable wins.
        for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
            if (access(p, X_OK) == 0) return p;
        return "";
    }

    ~Chromium() { close(); }

    // Starts the browser on url; logPath receives its own messages. extra: switches of the
    // caller's, before the url.
    bool start(const std::string& program, const std::string& url, const std::string& logPath, std::string* error,
               const std::vector<std::string>& extra = {}) {
        // mkdtemp fills in the XXXXXX in place, so dir then holds the real path, which becomes the
        // browser's profile and which close removes.
        char dir[] = "/tmp/norvex-chromium-XXXXXX";
        if (!mkdtemp(dir)) return fail(error, "mkdtemp");
        profile_ = dir;
        int toBrowser[2], fromBrowser[2];
        if (pipe(toBrowser) != 0 || pipe(fromBrowser) != 0) return fail(error, "pipe");
        std::vector<std::string> args{program, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
            "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--disable-dev-shm-usage", "--hide-scrollbars", "--window-size=1400,900", "--remote-debugging-pipe",
            "--user-data-dir=" + profile_};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(url);
        pid_ = fork();
        if (pid_ < 0) return fail(error, "fork");
        if (pid_ == 0) {
            // The pipe ends are first copied to descriptors of 10 or above so that the dup2 calls
            // onto 3 and 4 cannot overwrite a pipe end that happens to sit at 3 or 4.
            int in = fcntl(toBrowser[0], F_DUPFD, 10), out = fcntl(fromBrowser[1], F_DUPFD, 10);
            // If the log cannot be opened, the browser keeps the test's stdout and stderr.
            int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (log >= 0) { dup2(log, 1); dup2(log, 2); }
            dup2(in, 3);
            dup2(out, 4);
            std::vector<char*> argv;
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            // Leaves the browser only descriptors 0 to 4. This also closes the copies at 10 and
            // above, the original pipe ends and the log descriptor. Otherwise the child would keep
            // the parent's ends open.
            for (int fd = 5; fd < 1024; ++fd) ::close(fd);
            execv(program.c_str(), argv.data());
            // Reached only when execv fails. _exit ends the forked copy without running the test
            // program's exit handlers.
            _exit(127);
        }
        ::close(toBrowser[0]);
        ::close(fromBrowser[1]);
        // in_ reads the browser's answers and out_ writes commands to it.
        in_ = fromBrowser[0];
        out_ = toBrowser[1];
        // With SIGPIPE ignored, a write to a browser that has gone makes send return -1 instead of
        // ending the whole test program.
        signal(SIGPIPE, SIG_IGN);

        // The page the browser opened, and a session on it.
        for (int i = 0; i < 100 && session_.empty(); ++i) {
            // Retried up to 100 times with 100 ms pauses while the browser has no page yet; each
            // call can itself wait up to 20 s.
            nlohmann::json targets = call("Target.getTargets", nlohmann::json::object(), "", error);
            for (const auto& t : targets.value("targetInfos", nlohmann::json::array())) {
                if (t.value("type", "") != "page") continue;
                // With flatten, later commands reach the page by carrying its sessionId on the
                // same pipe.
                nlohmann::json s = call("Target.attachToTarget", {{"targetId", t["targetId"]}, {"flatten", true}}, "",
                                        error);
                session_ = s.value("sessionId", "");
                break;
            }
            if (session_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // On failure this overwrites any message a call left in error.
        return !session_.empty() || fail(error, "no page to attach to");
    }

    // The value of a JavaScript expression in the page (null when it failed).
    nlohmann::json evaluate(const std::string& expression) {
        std::string error;
        nlohmann::json r = call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, session_,
                                &error);
        // returnByValue asks for the result serialised as JSON. A thrown exception, or the empty
        // object call returns on failure, both give null.
        if (r.contains("exceptionDetails") || !r.contains("result")) return nullptr;
        // An expression that yields undefined has no "value" and also comes back as null.
        return r["result"].value("value", nlohmann::json());
    }

    bool screenshot(const std::string& path, std::string* error) {
        nlohmann::json r = call("Page.captureScreenshot", {{"format", "png"}}, session_, error);
        // When the call failed, data is missing and the empty decode returns false without
        // touching the file.
        const std::string png = decodeBase64(r.value("data", ""));
        if (png.empty()) return false;
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(png.data(), static_cast<std::streamsize>(png.size()));
        return static_cast<bool>(f);
    }

    void close() {
        if (pid_ > 0) {
            // Browser.close is sent without waiting for its answer; the child is then polled for
            // about 5 s (100 × 50 ms).
            send("Browser.close", nlohmann::json::object(), "");
            int status = 0;
            for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // Still running after the grace period: it is killed, then waited for so no zombie is
            // left.
            if (waitpid(pid_, &status, WNOHANG) == 0) { kill(pid_, SIGKILL); waitpid(pid_, &status, 0); }
            pid_ = -1;
        }
        // Resetting to -1 makes a second close, such as the destructor's after an explicit one, do
        // nothing.
        for (int* fd : {&in_, &out_}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
        if (!profile_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(profile_, ec);
            profile_.clear();
        }
    }

private:
    // Always returns false so callers can write return fail(...); error may be null.
    static bool fail(std::string* error, const std::string& what) {
        if (error) *error = what;
        return false;
    }

    int send(const std::string& method, const nlohmann::json& params, const std::string& session) {
        // Ids start at 1 and grow with every message, including Browser.close and failed writes.
        nlohmann::json m{{"id", ++id_}, {"method", method}, {"params", params}};
        if (!session.empty()) m["sessionId"] = session;
        const std::string text = m.dump() + std::string(1, '\0');
        size_t off = 0;
        while (off < text.size()) {
            // Loops because write may take only part of the text.
            ssize_t n = write(out_, text.data() + off, text.size() - off);
            if (n <= 0) return -1;
            off += static_cast<size_t>(n);
        }
        return id_;
    }

    // Sends a command and waits (bounded) for its answer's result; events in between are skipped.
    nlohmann::json call(const std::string& method, const nlohmann::json& params, const std::string& session,
                        std::string* error) {
        // A failed send gives -1, which skips the wait and reports no answer.
        const int id = send(method, params, session);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (id > 0 && std::chrono::steady_clock::now() < deadline) {
            // buffer_ outlives the call because one read can bring several messages; what follows
            // this one's terminator is kept for the next.
            size_t end = buffer_.find('\0');
            if (end != std::string::npos) {
                // Parsing without exceptions turns bad text into a discarded value, which
                // is_object rejects, so it is skipped.
                nlohmann::json m = nlohmann::json::parse(buffer_.substr(0, end), nullptr, false);
                buffer_.erase(0, end + 1);
                // Events, and late answers to earlier calls that timed out, carry other ids and
                // are dropped.
                if (m.is_object() && m.value("id", -1) == id) {
                    if (m.contains("error")) { fail(error, method + ": " + m["error"].dump()); return nlohmann::json::object(); }
                    return m.value("result", nlohmann::json::object());
                }
                continue;
            }
            // The 200 ms poll lets the deadline be checked at least that often.
            pollfd p{in_, POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            char chunk[65536];
            ssize_t n = read(in_, chunk, sizeof chunk);
            // Zero or less means the browser closed its end or the read failed, so waiting longer
            // is pointless.
            if (n <= 0) break;
            buffer_.append(chunk, static_cast<size_t>(n));
        }
        fail(error, method + ": no answer from the browser");
        return nlohmann::json::object();
    }

    // Characters outside the alphabet, such as '=' padding and line breaks, are skipped. The
    // pending bits never exceed 13, so a 14-bit mask keeps them all. For example, "TWE=": T=19 and
    // W=22 give value 1238 with 12 bits, which yields 1238>>4 = 77 ('M'). E=4 then gives
    // (1238<<6|4)&0x3FFF = 13700 with 10 bits, which yields 13700>>2&0xFF = 97 ('a').
    static std::string decodeBase64(const std::string& in) {
        std::string out;
        int bits = 0;
        unsigned value = 0;
        for (char c : in) {
            int v = c >= 'A' && c <= 'Z' ? c - 'A' : c >= 'a' && c <= 'z' ? c - 'a' + 26
                  : c >= '0' && c <= '9' ? c - '0' + 52 : c == '+' ? 62 : c == '/' ? 63 : -1;
            if (v < 0) continue;
            value = ((value << 6) | static_cast<unsigned>(v)) & 0x3FFFu;
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                out.push_back(static_cast<char>((value >> bits) & 0xFF));
            }
        }
        return out;
    }

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    int id_ = 0;
    // buffer_ holds bytes read from the browser but not yet consumed as a whole message.
    std::string buffer_, profile_, session_;
};

} // namespace console_test
