// A JPEG's leading segments read for the previews it carries, and the preview decoded for the view: the
// ranges found lie inside the data and start as JPEG data does, and a preview shown has the size the fit
// draws the photo at. The same bytes are also read as a Foto text, and as the Base64 of one.
#include "core/picture/Base64.h"
#include "core/picture/JpegPreview.h"
#include "core/picture/PicturePreview.h"

#include "FuzzSupport.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzInitialiseQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const QByteArray jpeg(reinterpret_cast<const char*>(data), qsizetype(size));
    const JpegLeadingSegments segments = readJpegLeadingSegments(jpeg);
    FUZZ_CHECK(!(segments.reachedScan && segments.needsMore));
    FUZZ_CHECK(segments.scanHeaderEnd <= jpeg.size());
    if (segments.exifThumbnail)
        FUZZ_CHECK(segments.exifThumbnail->offset >= 0 && segments.exifThumbnail->end() <= jpeg.size());
    for (const JpegPreviewRange& range : jpegPreviews(jpeg)) {
        FUZZ_CHECK(range.offset >= 0 && range.length > 0 && range.end() <= jpeg.size());
        FUZZ_CHECK(jpeg.mid(range.offset, 2) == QByteArray("\xFF\xD8", 2));
    }
    const PictureFit fit{QSize(194, 224), true, false};
    const auto check = [&](const std::optional<ViewPreview>& preview) {
        if (!preview)
            return;
        FUZZ_CHECK(preview->drawn == fit.pixels(preview->pictureSize).drawn);
        FUZZ_CHECK(preview->visible == QRect(QPoint(0, 0), preview->drawn));
        FUZZ_CHECK(preview->image.size() == preview->drawn);
    };
    check(previewForView(jpeg, fit));
    check(previewFromText(Base64::encode(jpeg) + "\r\n", fit));
    check(previewFromText(jpeg, fit));
    return 0;
}
