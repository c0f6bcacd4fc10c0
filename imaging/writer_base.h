// What every writer shares: the page in progress, the count of its lines, the white line that
// completes a page that ended early. Private to imaging/.
#pragma once

#include <vector>

#include "imaging/image_writer.h"

namespace wren::imaging {

class WriterBase : public ImageWriter {
  public:
    void BeginPage(const PageLayout& layout) final;
    void WriteLines(const uint8_t* lines, uint32_t count) final;
    void EndPage() final;
    void Finish() final;

  protected:
    explicit WriterBase(FileFormat format) : format_(format) {}
    // The format's own work; the base has checked the layout and the state.
    virtual void StartPage() = 0;
    virtual void EncodeLines(const uint8_t* lines, uint32_t count) = 0;
    // True when the format can record a height below the announced one.
    virtual bool CanShortenPage() const = 0;
    virtual void FinishPage() = 0;
    virtual void FinishFile() {}

    const PageLayout& layout() const { return layout_; }
    size_t bytesPerLine() const { return bytesPerLine_; }
    uint32_t linesWritten() const { return linesWritten_; }
    // Fills `line` with white of the page's layout.
    void FillWhite(uint8_t* line) const;

  private:
    FileFormat format_;
    PageLayout layout_;
    size_t bytesPerLine_ = 0;
    uint32_t linesWritten_ = 0;
    bool pageOpen_ = false;
    bool finished_ = false;
};

// Throws ImageError("<what>: <strerror-like text>") when a stdio call failed.
void CheckStream(std::FILE* out, const char* what);

}  // namespace wren::imaging
