// The file writers as a shared library of their own (libwrenwriters.so), so that a program links
// the encoders' libraries (qpdf, libtiff, libjpeg, libpng, zlib and what they pull in) only when
// it writes an image: a process that lists or describes devices never loads them.
//
// The library exports one function, kWriterFactorySymbol, of type WriterFactory: CreateWriter of
// image_writer.h, the writer handed over to the caller (delete it, or hold it in a unique_ptr).
#pragma once

#include <cstdio>

#include "imaging/image_writer.h"

namespace wren::imaging {

constexpr char kWriterLibraryName[] = "libwrenwriters.so";
constexpr char kWriterFactorySymbol[] = "wren_create_image_writer";

using WriterFactory = ImageWriter* (*)(FileFormat format, std::FILE* out,
                                       const WriterOptions* options);

}  // namespace wren::imaging
