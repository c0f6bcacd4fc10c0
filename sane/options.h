// The options of one open device in the SANE standard's names and units: mode, depth,
// resolution, source and preview in the "Standard" group; tl-x, tl-y, br-x, br-y in millimetres
// in the "Geometry" group. Ranges and lists follow the selected source: its scan area and the
// driver's resolution list; depth is inactive in line-art mode.
#pragma once

#include <sane/sane.h>

#include <string>
#include <vector>

#include "frontend/page_setup.h"

namespace wren::sanebackend {

// What one source of the device offers.
struct SourceCaps {
    frontend::ScanSource source = frontend::ScanSource::Flatbed;
    double widthMm = 0;  // the scan area
    double heightMm = 0;
    std::vector<SANE_Word> resolutions;  // ascending; empty: the range below
    SANE_Word minResolution = 0;
    SANE_Word maxResolution = 0;
    bool deep = false;  // 16 bits per sample
};

using frontend::SourceName;

enum OptionIndex : SANE_Int {
    kOptionCount = 0,
    kStandardGroup,
    kMode,
    kDepth,
    kResolution,
    kSource,
    kPreview,
    kGeometryGroup,
    kTopLeftX,
    kTopLeftY,
    kBottomRightX,
    kBottomRightY,
    kNumOptions
};

class OptionSet {
  public:
    // `sources` not empty; `colour`: the device scans in colour.
    OptionSet(std::vector<SourceCaps> sources, bool colour);
    OptionSet(const OptionSet&) = delete;
    OptionSet& operator=(const OptionSet&) = delete;

    // Null for an index out of range.
    const SANE_Option_Descriptor* Descriptor(SANE_Int option) const;
    // sane_control_option for this set.
    SANE_Status Control(SANE_Int option, SANE_Action action, void* value, SANE_Int* info);

    // The page the options describe (window corners in either order).
    frontend::PageRequest Request() const;
    // The parameters a scan with these options will have, as far as they can be known before
    // the device settles them.
    SANE_Parameters Estimate() const;
    const SourceCaps& source() const { return sources_[sourceIndex_]; }

  private:
    void Describe();
    void ApplySource(size_t index);
    SANE_Status Set(SANE_Int option, void* value, SANE_Int* info);

    std::vector<SourceCaps> sources_;
    size_t sourceIndex_ = 0;
    std::vector<SANE_String_Const> modeNames_, sourceNames_;
    std::vector<SANE_Word> depthList_, resolutionList_;
    SANE_Range resolutionRange_{}, xRange_{}, yRange_{};
    SANE_Option_Descriptor descriptors_[kNumOptions]{};

    std::string mode_;
    SANE_Word depth_ = 8;
    SANE_Word resolution_ = 300;
    SANE_Bool preview_ = SANE_FALSE;
    SANE_Fixed tlX_ = 0, tlY_ = 0, brX_ = 0, brY_ = 0;
};

}  // namespace wren::sanebackend
