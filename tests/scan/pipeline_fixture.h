// Scan pipeline tests through the driver module against virtual devices of the test's own: the
// toolkit journal, the driver's log and the fake clock of VirtualDeviceTest, plus the steps of a
// page (properties, window, image type, the three setup phases, the transfer, the end).
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/driver/virtual_device_fixture.h"
#include "toolkit/heron.h"

namespace wren::scan::test {

// A flatbed of the test's own; `extra` is spliced into the description's top level.
inline std::string FlatbedJson(int warmupSeconds = 0, const std::string& extra = "") {
    return R"({"model": "T-1", "flatbed": {"lampWarmup": )" + std::to_string(warmupSeconds) +
           R"(, "opticalResolution": 600, "minResolution": 50, "maxWidth": 2550,
           "maxHeight": 3300, "scanModes": ["COLOR", "GREYSCALE", "BW"],
           "scanOptions": ["PREVIEW"], "colorBits": [8, 16], "greyBits": [8, 16],
           "glass": {"chart": "gradient", "dpi": 300}},
           "events": {"appEvents": ["SW_CANCEL"], "driverEvents": ["SCAN"]},
           "resolution": {"flatbed": {"discrete": [75, 150, 300, 600]}})" +
           (extra.empty() ? "" : ", " + extra) + "}";
}

struct PageRequest {
    _SCAN_PROPS_4 props{};
    LONG originX = 0, originY = 0, extentX = 300, extentY = 300;  // 1/300 inch
    LONG res = 75;
    COLOR_CHANNEL channel = RGB;
    ULONG bits = 8;
};

class ScanPipelineTest : public wren::test::VirtualDeviceTest {
  protected:
    ComPtr<IWren16> OpenDriver(const std::string& json, USHORT ioType = 1) {
        ComPtr<IWren16> d = CreateDriver();
        EXPECT_EQ(S_OK, Open(d.get(), Device(json), ioType));
        return d;
    }

    // firstScanInit4, initGeom and initImtyp for the request.
    static HRESULT Negotiate(IWren16* d, PageRequest r) {
        HRESULT hr = d->firstScanInit4(&r.props);
        if (FAILED(hr))
            return hr;
        _GEOM_CONTROL g{};
        hr = d->getGeomControl(&g);
        if (FAILED(hr))
            return hr;
        g.originX = r.originX;
        g.originY = r.originY;
        g.extentX = r.extentX;
        g.extentY = r.extentY;
        g.resX = g.resY = r.res;
        char smooth = 0, filter = 0;
        hr = d->initGeom(&g, 0, &smooth, &filter);
        if (FAILED(hr))
            return hr;
        _IMAGE_TYPE t{r.channel, r.bits, 0};
        return d->initImtyp(&t);
    }

    // Negotiate, secondScanInit and finalScanInit; the page's size in *width, *height.
    HRESULT Setup(IWren16* d, const PageRequest& r, ULONG* width = nullptr,
                  ULONG* height = nullptr) {
        HRESULT hr = Negotiate(d, r);
        if (FAILED(hr))
            return hr;
        ULONG w = 0, h = 0;
        hr = d->secondScanInit(&w, &h);
        if (width)
            *width = w;
        if (height)
            *height = h;
        if (FAILED(hr))
            return hr;
        return d->finalScanInit();
    }

    // Pulls `bytes` in pieces of `piece` bytes; the bytes read and the last result.
    static std::vector<BYTE> Pull(IWren16* d, size_t bytes, ULONG bytesPerLine, ULONG piece,
                                  HRESULT* last = nullptr, ULONG timeout = 2000) {
        std::vector<BYTE> data(bytes + piece);
        size_t total = 0;
        SHORT phase = 2;
        HRESULT hr = S_OK;
        while (total < bytes) {
            ULONG actual = 0;
            const ULONG want = static_cast<ULONG>(std::min<size_t>(piece, bytes - total));
            hr = d->scan2(phase, data.data() + total, want, &actual, bytesPerLine, timeout);
            phase = 0;
            if (hr == WREN_S_WAITING)  // a loaded machine; a caller asks again
                continue;
            if (hr != S_OK)
                break;
            total += actual;
            if (actual == 0)
                break;
        }
        data.resize(total);
        if (last)
            *last = hr;
        return data;
    }

    // The control interface of the virtual device the driver opened last.
    static ComPtr<IVirtualScannerControl> Control() {
        ComPtr<IVirtualScannerControl> control;
        CoCreateInstance(CLSID_VirtualScannerControl, nullptr, CLSCTX_INPROC_SERVER,
                         IidOf<IVirtualScannerControl>(), control.put_void());
        return control;
    }

    // The page the device itself renders for these parameters, read straight from the toolkit
    // (before the driver opens the device).
    static std::vector<BYTE> RenderDirect(const std::string& device, const SCANNER_PARAMETERS& p) {
        std::vector<BYTE> page;
        ComPtr<IHeronClassFactory> factory;
        if (FAILED(CoGetClassObject(CLSID_VirtualScanner, CLSCTX_INPROC_SERVER, nullptr,
                                    IID_IHeronClassFactory, factory.put_void())))
            return page;
        const std::u16string name = Utf8ToUtf16(device);
        ComPtr<IUnknown> object;
        factory->CreateScannerForModel(name.c_str(), object.put());
        ComPtr<IScanner> scanner = object.try_query<IScanner>();
        DWORD h = 0, status = 0;
        if (!scanner || FAILED(scanner->Open(name.c_str(), 1, &h, &status)))
            return page;
        scanner->Lock(h, 0, 30000, &status);
        scanner->LampOn(h, &status);
        BUFFER_INFO info{};
        scanner->GetBufferInfo(h, &p, &info, &status);
        scanner->SetScanParameters(h, &p, &status);
        if (SUCCEEDED(scanner->StartScan(h, &status))) {
            page.resize(size_t(info.BytesPerLine) * info.PixelHeight);
            size_t total = 0;
            while (total < page.size()) {
                DWORD got = 0;
                if (FAILED(scanner->ReadScanData(h, page.data() + total,
                                                 static_cast<DWORD>(page.size() - total), &got,
                                                 &status)) ||
                    got == 0)
                    break;
                total += got;
            }
            page.resize(total);
            scanner->EndScan(h, &status);
        }
        scanner->Unlock(h, &status);
        scanner->Close(h, &status);
        return page;
    }

  public:
    // Waits (real time, a few seconds at most) until the journal shows `operation`: another
    // thread's call that must come during a transfer waits for the transfer's start with it.
    bool WaitForOperation(const std::string& operation) const {
        for (int i = 0; i < 5000; ++i) {
            if (Count(operation) > 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

  protected:
    // The log lines that contain `text`.
    std::vector<std::string> LinesWith(const std::string& text) const {
        std::vector<std::string> out;
        for (const std::string& line : LogLines())
            if (line.find(text) != std::string::npos)
                out.push_back(line);
        return out;
    }
    // The journal's operations from the first `first` on, without the ones in `skip`.
    std::vector<std::string> OperationsWithout(const std::vector<std::string>& skip) const {
        std::vector<std::string> out;
        for (const std::string& op : Operations())
            if (std::find(skip.begin(), skip.end(), op) == skip.end())
                out.push_back(op);
        return out;
    }
};

}  // namespace wren::scan::test
