// Writes a small photo library made up on the spot, for demonstrations and
// manual testing: nested folders and albums with awkward names, JPEGs with
// and without EXIF dates, offsets, GPS and ratings, a rotated photo, a PNG,
// a HEIC (when libvips can write one), an edit file, a JPEG+RAW pair and a
// Live Photo pair. Companion RAW and movie files are small placeholders:
// the library pairs them by name and copies their bytes as originals.
//
// With --small N it writes instead N tiny distinct JPEGs in albums of
// --album-size (500) for measuring a library of hundreds of thousands of
// assets: one image is rendered, and each copy carries its own number in a
// comment segment, so every file differs and none has to be encoded.
//
//   make_sample_library DIR [--photos N] [--size WxH]
//   make_sample_library DIR --small N [--album-size M]

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "base/fs.h"
#include "base/paths.h"
#include "base/rfc3339.h"
#include "support/sample_media/sample_media.h"

namespace kf = keepframe;
using keepframe::platform::folder::SampleImage;

namespace {

struct Place {
  double latitude;
  double longitude;
  const char* offset;  // the local offset written beside the date
};

// Albums that receive the plain photos, round robin.
struct AlbumPlan {
  std::string path;           // relative to the library root; "" is the root
  std::optional<Place> place;  // GPS on every photo of the album
  bool favourites = false;     // rating 5 on every photo
};

const std::vector<AlbumPlan> kAlbums{
    {"", std::nullopt, false},
    {"Favourites", std::nullopt, true},
    {"Travel", Place{48.8566, 2.3522, "+02:00"}, false},
    {"Travel/2023 Côte d'Azur", Place{43.7102, 7.2620, "+02:00"}, false},
    {"Travel/Japan 日本/Kyoto 京都", Place{35.0116, 135.7681, "+09:00"}, false},
    {"Travel/Japan 日本/Tokyo", Place{35.6895, 139.6917, "+09:00"}, false},
    {"Family/Birthday Party", std::nullopt, false},
    {"Family/Companions", std::nullopt, false},
};

const char* kAdjustment =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n<dict>\n"
    "\t<key>adjustmentBaseVersion</key>\n\t<integer>0</integer>\n"
    "\t<key>adjustmentData</key>\n\t<data>c2FtcGxlIGVkaXQ=</data>\n"
    "\t<key>adjustmentEditorBundleID</key>\n\t<string>com.apple.photos</string>\n"
    "\t<key>adjustmentFormatIdentifier</key>\n\t<string>com.apple.photo</string>\n"
    "\t<key>adjustmentFormatVersion</key>\n\t<string>1.4</string>\n"
    "</dict>\n</plist>\n";

struct Writer {
  std::string root;
  int width;
  int height;
  int written = 0;

  // A sample of the library's photo size.
  SampleImage sized() const {
    SampleImage sample;
    sample.width = width;
    sample.height = height;
    return sample;
  }

  bool image(const std::string& relative, const SampleImage& sample) {
    std::string path = kf::paths::join({root, relative});
    if (auto made = kf::fs::mkdirAll(kf::paths::dir(path), 0755); !made) return fail(made.error());
    if (auto done = kf::platform::folder::writeSampleImage(path, sample); !done) return fail(done.error());
    ++written;
    return true;
  }

  bool plain(const std::string& relative, const std::string& content) {
    std::string path = kf::paths::join({root, relative});
    if (auto made = kf::fs::mkdirAll(kf::paths::dir(path), 0755); !made) return fail(made.error());
    if (auto done = kf::fs::writeFile(path, content, 0644); !done) return fail(done.error());
    ++written;
    return true;
  }

  static bool fail(const kf::Error& error) {
    std::cerr << "error: " << error.message << "\n";
    return false;
  }
};

// 2023-06-01 plus `day` days at a time that varies with it.
std::string dateText(int day) {
  int64_t days = kf::daysFromCivil(2023, 6, 1) + day;
  auto civil = kf::civilFromDays(days);
  return fmt::format("{:04}:{:02}:{:02} {:02}:{:02}:00", civil.year, civil.month, civil.day, 9 + day % 10,
                     (day * 7) % 60);
}

SampleImage plainPhoto(SampleImage sample, int index, const AlbumPlan& album) {
  sample.seed = index;
  // Every third photo has no date at all, every third a date without offset.
  if (index % 3 != 2) sample.dateTimeOriginal = dateText(index);
  if (index % 3 == 0) sample.offsetTimeOriginal = album.place ? album.place->offset : "+01:00";
  if (album.place) {
    sample.latitude = album.place->latitude + 0.001 * (index % 5);
    sample.longitude = album.place->longitude;
  }
  if (album.favourites) sample.xmpRating = 5;
  return sample;
}

bool isEmptyOrMissing(const std::string& dir) {
  DIR* stream = opendir(dir.c_str());
  if (!stream) return true;
  bool empty = true;
  while (dirent* entry = readdir(stream)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") empty = false;
  }
  closedir(stream);
  return empty;
}

int usage() {
  std::cerr << "usage: make_sample_library DIR [--photos N] [--size WxH]\n"
               "       make_sample_library DIR --small N [--album-size M]\n";
  return 1;
}

// The template with a comment segment holding `number` right after its
// start-of-image marker.
std::string numberedCopy(const std::string& jpeg, int number) {
  std::string text = fmt::format("sample {:09}", number);
  std::string segment = "\xFF\xFE";
  segment += static_cast<char>(((text.size() + 2) >> 8) & 0xFF);
  segment += static_cast<char>((text.size() + 2) & 0xFF);
  segment += text;
  std::string copy = jpeg.substr(0, 2);
  copy += segment;
  copy.append(jpeg, 2);
  return copy;
}

bool writeWhole(const std::string& path, const std::string& data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
  return ::close(fd) == 0 && ok;
}

// N tiny distinct JPEGs, dated one minute apart, in albums of `albumSize`;
// a counter on standard error shows how far it got.
int writeSmallLibrary(const std::string& dir, int count, int albumSize) {
  auto failed = [](const kf::Error& error) {
    Writer::fail(error);
    return 1;
  };
  std::string seedPath = kf::paths::join({dir, ".seed.jpg"});
  SampleImage seed;
  seed.width = 64;
  seed.height = 48;
  seed.dateTimeOriginal = "2023:06:01 09:00:00";
  seed.offsetTimeOriginal = "+02:00";
  if (auto made = kf::fs::mkdirAll(dir, 0755); !made) return failed(made.error());
  if (auto done = kf::platform::folder::writeSampleImage(seedPath, seed); !done) return failed(done.error());
  auto jpeg = kf::fs::readFile(seedPath);
  if (!jpeg) return failed(jpeg.error());
  if (auto removed = kf::fs::removeFile(seedPath); !removed) return failed(removed.error());
  std::string album;
  for (int i = 0; i < count; ++i) {
    if (i % albumSize == 0) {
      album = kf::paths::join({dir, fmt::format("Album {:04}", 1 + i / albumSize)});
      if (auto made = kf::fs::mkdirAll(album, 0755); !made) return failed(made.error());
    }
    std::string path = kf::paths::join({album, fmt::format("IMG_{:06}.jpg", 1 + i)});
    if (!writeWhole(path, numberedCopy(*jpeg, i))) {
      std::cerr << "\nerror: cannot write " << path << "\n";
      return 1;
    }
    if ((i + 1) % 10000 == 0 || i + 1 == count) std::cerr << "\r  written " << i + 1 << " of " << count << std::flush;
  }
  std::cerr << "\n";
  std::cout << "wrote " << count << " files to " << dir << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  int photos = 24;
  int width = 1200;
  int height = 900;
  int small = -1;
  int albumSize = 500;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--small" && i + 1 < argc) {
      small = std::atoi(argv[++i]);
      if (small < 0) return usage();
    } else if (arg == "--album-size" && i + 1 < argc) {
      albumSize = std::atoi(argv[++i]);
      if (albumSize < 1) return usage();
    } else if (arg == "--photos" && i + 1 < argc) {
      photos = std::atoi(argv[++i]);
      if (photos < 0) return usage();
    } else if (arg == "--size" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width < 8 || height < 8) return usage();
    } else if (dir.empty() && !arg.starts_with("--")) {
      dir = arg;
    } else {
      return usage();
    }
  }
  if (dir.empty()) return usage();
  if (!isEmptyOrMissing(dir)) {
    std::cerr << "error: " << dir << " exists and is not empty\n";
    return 1;
  }
  if (small >= 0) return writeSmallLibrary(dir, small, albumSize);

  Writer writer{dir, width, height};
  for (int i = 0; i < photos; ++i) {
    const AlbumPlan& album = kAlbums[static_cast<size_t>(i) % kAlbums.size()];
    std::string name = fmt::format("IMG_{:04}.jpg", 1001 + i);
    if (!writer.image(kf::paths::join({album.path, name}), plainPhoto(writer.sized(), i, album))) return 1;
  }

  // One of everything the library treats specially.
  SampleImage rotated = writer.sized();
  rotated.height = height / 2;
  rotated.orientation = 6;
  rotated.dateTimeOriginal = "2023:08:15 16:30:00";
  SampleImage rated = writer.sized();
  rated.exifRating = 5;
  rated.dateTimeOriginal = "2023:08:15 16:31:00";
  rated.offsetTimeOriginal = "+02:00";
  SampleImage still = writer.sized();
  still.dateTimeOriginal = "2023:09:01 12:00:00";
  still.offsetTimeOriginal = "-04:00";
  still.latitude = 40.7128;
  still.longitude = -74.0060;

  const std::string family = "Family/Birthday Party";
  const std::string pairs = "Family/Companions";
  bool ok = writer.image(family + "/Sideways.jpg", rotated) && writer.image(family + "/Cake.png", writer.sized()) &&
            writer.image(family + "/Best Shot.jpg", rated) && writer.image(pairs + "/IMG_2001.JPG", still) &&
            writer.plain(pairs + "/IMG_2001.CR2", "placeholder RAW data for IMG_2001\n") &&
            writer.image(pairs + "/IMG_2003.JPG", still) && writer.plain(pairs + "/IMG_2003.AAE", kAdjustment);
  if (ok && kf::platform::folder::canWriteHeic()) {
    ok = writer.image(pairs + "/IMG_2002.HEIC", still) &&
         writer.plain(pairs + "/IMG_2002.MOV", "placeholder movie for IMG_2002\n");
  } else if (ok) {
    ok = writer.image(pairs + "/IMG_2002.JPG", still) &&
         writer.plain(pairs + "/IMG_2002.MOV", "placeholder movie for IMG_2002\n");
  }
  // Not media: left out of every listing.
  ok = ok && writer.plain(".hidden/ignored.jpg", "hidden") && writer.plain("Family/notes.txt", "not a photo\n");
  if (!ok) return 1;
  std::cout << "wrote " << writer.written << " files to " << dir << "\n";
  return 0;
}
