// A fresh registry with the virtual scanner registered, and helpers to drive a toolkit object.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/system.h"
#include "sim/sim.h"
#include "tests/support/test_support.h"
#include "toolkit/heron.h"

namespace wren::sim::test {

inline std::u16string W(const std::string& s) {
    return Utf8ToUtf16(s);
}

// Creates a scanner object the way the driver does: through the model-aware factory.
inline ComPtr<IScanner> CreateScanner(const std::string& model) {
    ComPtr<IHeronClassFactory> factory;
    if (FAILED(CoGetClassObject(CLSID_VirtualScanner, CLSCTX_INPROC_SERVER, nullptr,
                                IID_IHeronClassFactory, factory.put_void())))
        return {};
    ComPtr<IUnknown> unknown;
    if (FAILED(factory->CreateScannerForModel(W(model).c_str(), unknown.put())))
        return {};
    ComPtr<IScanner> scanner;
    unknown.query(&scanner);
    return scanner;
}

// One open connection to a virtual device.
struct Device {
    ComPtr<IScanner> scanner;
    ComPtr<IVirtualScannerControl> control;
    DWORD h = 0;
    DWORD status = 0;

    template <class I>
    ComPtr<I> as() const {
        return scanner.try_query<I>();
    }
};

class VirtualScannerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(S_OK, RegisterServerLibrary(wren::test::BuildLibraryDir() + "/libwrensim.so"));
    }

    // Opens `name` (a built-in name or a description path), model number = name.
    Device Open(const std::string& name, WORD ioType = H_IO_USB) {
        Device d;
        d.scanner = CreateScanner(name);
        EXPECT_TRUE(d.scanner) << name;
        if (!d.scanner)
            return d;
        d.scanner.query(&d.control);
        EXPECT_EQ(S_OK, d.scanner->Open(W(name).c_str(), ioType, &d.h, &d.status)) << name;
        return d;
    }

    // A description file in the test's directory.
    std::string WriteDescription(const std::string& json, const std::string& name = "device.json") {
        const std::string path = dir.file(name);
        std::ofstream(path) << json;
        return path;
    }

    // Runs a whole scan with the given parameters; the bytes read and the status of the last read.
    static std::vector<BYTE> Scan(Device& d, const SCANNER_PARAMETERS& p,
                                  DWORD* lastStatus = nullptr, BUFFER_INFO* infoOut = nullptr) {
        BUFFER_INFO info{};
        EXPECT_EQ(S_OK, d.scanner->GetBufferInfo(d.h, &p, &info, &d.status));
        EXPECT_EQ(S_OK, d.scanner->SetScanParameters(d.h, &p, &d.status));
        EXPECT_EQ(S_OK, d.scanner->StartScan(d.h, &d.status)) << "status " << d.status;
        std::vector<BYTE> data;
        std::vector<BYTE> chunk(info.BytesPerLine * 7 + 3);  // not a whole number of lines
        DWORD status = 0;
        for (int guard = 0; guard < 100000; ++guard) {
            DWORD got = 0;
            HRESULT hr = d.scanner->ReadScanData(d.h, chunk.data(),
                                                 static_cast<DWORD>(chunk.size()), &got, &status);
            if (FAILED(hr))
                break;
            EXPECT_EQ(0u, got % info.BytesPerLine) << "whole lines only";
            data.insert(data.end(), chunk.begin(), chunk.begin() + got);
            if (status != 0 || got == 0 ||
                data.size() >= size_t(info.BytesPerLine) * info.PixelHeight)
                break;
        }
        EXPECT_EQ(S_OK, d.scanner->EndScan(d.h, &d.status));
        if (lastStatus)
            *lastStatus = status;
        if (infoOut)
            *infoOut = info;
        return data;
    }

    static SCANNER_PARAMETERS Params(DWORD left, DWORD top, DWORD width, DWORD length, WORD res,
                                     DWORD mode = H_COLOR, BYTE bits = 8, WORD method = 0) {
        SCANNER_PARAMETERS p{};
        p.PixelLeft = left;
        p.PixelTop = top;
        p.PixelWidth = width;
        p.PixelLength = length;
        p.XResolution = p.YResolution = res;
        p.ScanMode = mode;
        p.BitsPerChannel = bits;
        p.GreyChannel = H_GREY_NTSC;
        p.ScanMethod = method;
        return p;
    }

    wren::test::ScopedRegistry registry;
    wren::test::TempDir dir;
};

}  // namespace wren::sim::test
