// A test fixture with a private temporary directory: files written through
// write() are removed with the directory after the test.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/platform.h"

class TmpDirTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(plat_mkdtemp(dir, "gnsstest"), 0); }
    void TearDown() override {
        for (auto& f : files) plat_remove(f.c_str());
        plat_rmdir(dir.c_str());
    }
    // Writes text to dir/name and returns the path.
    std::string write(const std::string& name, const std::string& text) {
        std::string p = path(name);
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    // Path of dir/name, removed after the test.
    std::string path(const std::string& name) {
        files.push_back(dir + "/" + name);
        return files.back();
    }
    std::string dir;
    std::vector<std::string> files;
};
