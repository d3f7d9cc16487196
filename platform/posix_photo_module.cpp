// The photo reader module (hakowake-exif.so): the one place that links
// exiv2. The program loads it only for --dated-from=taken, so that a run
// that does not ask for it neither loads the library nor depends on it.
#include <exiv2/exiv2.hpp>

#include <cstdio>
#include <exception>
#include <memory>

namespace {

// The keys that say when a photo was taken, best first: the original time
// of Exif (JPEG, TIFF, HEIF and the camera raw formats exiv2 reads keep it
// in the same place), then the time the image was digitized ("CreateDate"),
// then the one that TIFF keeps in its first directory.
constexpr const char* taken_keys[] = {
    "Exif.Photo.DateTimeOriginal",
    "Exif.Image.DateTimeOriginal",
    "Exif.Photo.DateTimeDigitized",
};

// "YYYY:MM:DD HH:MM:SS", as Exif writes it ('-' is seen too); a date
// without its time keeps midnight.
bool parse_exif_time(const std::string& s, int fields[6]) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
    char a = 0, b = 0;
    int n = std::sscanf(s.c_str(), "%4d%c%2d%c%2d %2d:%2d:%2d", &y, &a, &mo, &b, &d, &h, &mi, &se);
    if (n < 5 || (a != ':' && a != '-') || a != b) return false;
    if (n < 8) h = mi = se = 0;
    if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 ||
        se < 0 || se > 60)
        return false;
    int out[6] = {y, mo, d, h, mi, se};
    for (int i = 0; i < 6; ++i) fields[i] = out[i];
    return true;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int hakowake_photo_taken(const char* path,
                                                                          int fields[6]) {
    try {
        static const bool ready = [] {
            // The library's warnings are not the program's messages.
            Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
            Exiv2::enableBMFF(true);
            return true;
        }();
        (void)ready;
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
        if (image.get() == nullptr) return 0;
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        for (const char* key : taken_keys) {
            auto it = exif.findKey(Exiv2::ExifKey(key));
            if (it != exif.end() && parse_exif_time(it->toString(), fields)) return 1;
        }
    } catch (...) {
        // A file the library cannot parse holds no time it can give.
    }
    return 0;
}
