// A store built from a given profile text, and helpers that write sections of it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "profile/scan_attrib.h"
#include "profile/scanner_profile.h"
#include "tests/profile/profile_test_support.h"

namespace wren::test {

using wren::profile::CScannerProfile;
using Values = std::vector<double>;

inline const Values kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

inline std::string Section(const std::string& name, const Values& values) {
    std::string text = name + "\r\n";
    for (double v : values) text += std::to_string(v) + " ";
    return text + "\r\n";
}

inline Values Sequence(size_t n, double start, double step = 0.125) {
    Values v;
    for (size_t i = 0; i < n; ++i) v.push_back(start + step * static_cast<double>(i));
    return v;
}

class ScanAttribTest : public ProfileTest {
  protected:
    // The profile tests' lines and the record dumps.
    ScanAttribTest() : ProfileTest({0x91000052}) {}
    ~ScanAttribTest() override {
        store_.reset();
        CScannerProfile::ReleaseInstance();
    }

    // A store whose profile is the given text, as the device would report it.
    CScanAttrib& Build(const std::string& text, const char* ccdType = "") {
        store_.reset();  // the profile is process-wide: the old store must release it first
        text_ = "VERSION\r\n1.0\r\n" + text;
        store_ = std::make_unique<CScanAttrib>("M1", ccdType, nullptr, nullptr, text_.c_str(),
                                               static_cast<DWORD>(text_.size() + 1));
        return *store_;
    }

    std::string text_;
    std::unique_ptr<CScanAttrib> store_;
};

}  // namespace wren::test
