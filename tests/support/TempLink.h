#pragma once
// A symbolic link in the test's temporary folder, removed with the object.
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace Orn::Test {

class TempLink {
public:
    TempLink(const std::string& target, const std::string& name) : path_(testing::TempDir() + name) {
        std::remove(path_.c_str());
        made_ = symlink(target.c_str(), path_.c_str()) == 0;
    }
    ~TempLink() { std::remove(path_.c_str()); }
    TempLink(const TempLink&) = delete;
    TempLink& operator=(const TempLink&) = delete;
    bool made() const { return made_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool made_ = false;
};

} // namespace Orn::Test
