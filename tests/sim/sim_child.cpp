// A second process on a virtual device, for the tests that cross processes. It inherits the
// registry (WREN_REGISTRY) of the test that starts it.
//   sim_child <device> write-value <id> <value>   write a device value
//   sim_child <device> scan                       scan a small window once
//   sim_child <device> hold-lock                  lock, print "locked", hold until stdin closes
//   sim_child <device> loaded <library>           exit 0 when <library> is loaded after the open,
//                                                 3 when it is not
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/com.h"
#include "platform/system.h"
#include "sim/sim.h"
#include "toolkit/heron.h"

namespace {

int Fail(const char* what, HRESULT hr, DWORD status) {
    std::fprintf(stderr, "sim_child: %s failed: 0x%08X status %u\n", what,
                 static_cast<unsigned>(hr), status);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    const std::u16string device = wren::Utf8ToUtf16(argv[1]);
    const std::string command = argv[2];
    wren::ComPtr<IHeronClassFactory> factory;
    HRESULT hr = CoGetClassObject(CLSID_VirtualScanner, CLSCTX_INPROC_SERVER, nullptr,
                                  IID_IHeronClassFactory, factory.put_void());
    if (FAILED(hr))
        return Fail("CoGetClassObject", hr, 0);
    wren::ComPtr<IUnknown> unknown;
    hr = factory->CreateScannerForModel(device.c_str(), unknown.put());
    if (FAILED(hr))
        return Fail("CreateScannerForModel", hr, 0);
    wren::ComPtr<IScanner> scanner;
    unknown.query(&scanner);
    DWORD h = 0, status = 0;
    if (FAILED(hr = scanner->Open(device.c_str(), H_IO_USB, &h, &status)))
        return Fail("Open", hr, status);
    if (FAILED(hr = scanner->Lock(h, 0, 30000, &status)))
        return Fail("Lock", hr, status);
    if (command == "write-value" && argc == 5) {
        auto values = scanner.try_query<IDeviceValues>();
        if (!values)
            return Fail("IDeviceValues", E_NOINTERFACE, 0);
        const DWORD id = static_cast<DWORD>(std::strtoul(argv[3], nullptr, 0));
        const DWORD value = static_cast<DWORD>(std::strtoul(argv[4], nullptr, 0));
        if (FAILED(hr = values->WriteValue(h, id, value, &status)))
            return Fail("WriteValue", hr, status);
    } else if (command == "scan") {
        if (FAILED(hr = scanner->LampOn(h, &status)))
            return Fail("LampOn", hr, status);
        SCANNER_PARAMETERS p{};
        p.PixelWidth = p.PixelLength = 300;
        p.XResolution = p.YResolution = 75;
        p.ScanMode = H_COLOR;
        p.BitsPerChannel = 8;
        if (FAILED(hr = scanner->SetScanParameters(h, &p, &status)))
            return Fail("SetScanParameters", hr, status);
        if (FAILED(hr = scanner->StartScan(h, &status)))
            return Fail("StartScan", hr, status);
        std::string buf(75 * 3 * 75, '\0');
        DWORD got = 0;
        if (FAILED(hr = scanner->ReadScanData(h, reinterpret_cast<BYTE*>(buf.data()),
                                              static_cast<DWORD>(buf.size()), &got, &status)))
            return Fail("ReadScanData", hr, status);
        if (FAILED(hr = scanner->EndScan(h, &status)))
            return Fail("EndScan", hr, status);
    } else if (command == "hold-lock") {
        std::printf("locked\n");
        std::fflush(stdout);
        while (std::getchar() != EOF) {
        }
    } else if (command == "loaded" && argc == 4) {
        if (!dlopen(argv[3], RTLD_NOW | RTLD_NOLOAD))
            return 3;
    } else {
        return 2;
    }
    scanner->Unlock(h, &status);
    scanner->Close(h, &status);
    return 0;
}
