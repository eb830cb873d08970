// A fresh temporary folder per test, removed with everything in it afterwards.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/utf.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override { m_root = m_dir.Path().string(); }

    // Native path of `name` inside the scratch folder.
    std::string Native(const std::string& name = {}) const { return m_root + (name.empty() ? "" : "/" + name); }
    // The same as the procedures would build it: UTF-16 with "\" separators.
    CString Path(const std::string& name = {}) const
    {
        CString path(corvid::Utf8ToUtf16Lossy(Native(name)));
        path.Replace(u'/', u'\\');
        return path;
    }
    void MakeDir(const std::string& name) const { ASSERT_TRUE(std::filesystem::create_directory(Native(name))); }
    void WriteFile(const std::string& name, const std::string& contents) const
    {
        std::ofstream(corvid::test::TempDir::Utf8(Native(name)), std::ios::binary) << contents;
    }
    std::string ReadFile(const std::string& name) const
    {
        std::ifstream in(corvid::test::TempDir::Utf8(Native(name)), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    corvid::test::TempDir m_dir;
    std::string m_root;
};
