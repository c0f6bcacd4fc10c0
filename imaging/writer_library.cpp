// The entry point of libwrenwriters.so (writer_library.h); the version script keeps everything
// else inside the library.
#include "imaging/writer_library.h"

#include <type_traits>

extern "C" wren::imaging::ImageWriter* wren_create_image_writer(
    wren::imaging::FileFormat format, std::FILE* out, const wren::imaging::WriterOptions* options) {
    return wren::imaging::CreateWriter(format, out,
                                       options ? *options : wren::imaging::WriterOptions{})
        .release();
}

// The loader casts the symbol to this type.
static_assert(std::is_same_v<decltype(&wren_create_image_writer), wren::imaging::WriterFactory>);
