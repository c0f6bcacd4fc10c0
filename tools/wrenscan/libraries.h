// Where wrenscan finds its libraries (the servers it registers, the image writers) and how the
// writers are loaded: libwrenwriters.so only when a scan opens its first file, so that listing and
// describing devices start without the encoders' libraries.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "imaging/image_writer.h"

namespace wren::scantool {

// $WREN_LIB_DIR, else lib/ beside the program's bin/ folder.
std::string LibraryDirectory();

// imaging::CreateWriter from the writer library in `libraryDir`. Throws imaging::ImageError
// naming the library when it cannot be loaded.
std::unique_ptr<imaging::ImageWriter> LoadImageWriter(imaging::FileFormat format, std::FILE* out,
                                                      const std::string& libraryDir);
std::unique_ptr<imaging::ImageWriter> LoadImageWriter(imaging::FileFormat format, std::FILE* out);

}  // namespace wren::scantool
