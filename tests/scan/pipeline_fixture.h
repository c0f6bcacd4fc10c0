// Scan pipeline tests through the driver module against virtual devices of the test's own: the
// toolkit journal, the driver's log and the fake clock of VirtualDeviceTest, plus the steps of a
// page (properties, window, image type, the three setup phases, the transfer, the end).
#pragma once

#include <string>
#include <vector>

#include "tests/driver/virtual_device_fixture.h"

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
