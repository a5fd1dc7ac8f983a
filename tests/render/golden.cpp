/*
 * Stores and compares renderer test frames as binary PAM files. compare_with_golden builds the
 * fixture path, then either rewrites the file through write_pam when updating is switched on, or
 * loads it through read_pam and scans byte by byte for the first mismatch. write_pam writes the
 * same four-channel header that read_pam requires, so a file written in update mode reads back
 * with the same size and bytes. Errors come back as strings, and an empty string means a match or
 * a successful rewrite.
 */
#include "golden.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace velquin::render::test {

std::string golden_path(const std::string& name) {
    // The fixture root is joined with render/ and the extension, so name "menu" resolves to that
    // root followed by /render/menu.pam.
    return std::string(VELQUIN_FIXTURES) + "/render/" + name + ".pam";
}

bool updating_goldens() {
    const char* v = std::getenv("VELQUIN_UPDATE_GOLDENS");
    // Only the exact value "1" switches to updating. "true", "yes" or an empty value keep
    // comparing.
    return v != nullptr && std::string(v) == "1";
}

bool write_pam(const std::string& path, const Image& image) {
    // trunc replaces the old golden whole, so a smaller new image leaves no stale trailing bytes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "P7\nWIDTH " << image.width << "\nHEIGHT " << image.height
        << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    out.write(reinterpret_cast<const char*>(image.rgba.data()),
              static_cast<std::streamsize>(image.rgba.size()));
    return static_cast<bool>(out);
}

bool read_pam(const std::string& path, Image& image, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::string line;
    size_t depth = 0;
    std::getline(in, line);
    if (line != "P7") {
        error = "not a PAM file: " + path;
        return false;
    }
    while (std::getline(in, line) && line != "ENDHDR") {
        std::istringstream ls(line);
        std::string key;
        ls >> key;
        if (key == "WIDTH") ls >> image.width;
        if (key == "HEIGHT") ls >> image.height;
        if (key == "DEPTH") ls >> depth;
    }
    // DEPTH starts at 0, so a header without a DEPTH line is also refused.
    if (depth != 4) {
        error = "not an RGBA PAM file: " + path;
        return false;
    }
    image.rgba.assign(image.width * image.height * 4, 0);
    in.read(reinterpret_cast<char*>(image.rgba.data()),
            static_cast<std::streamsize>(image.rgba.size()));
    // gcount is the number of bytes actually delivered. Fewer than width * height * 4 means the
    // file ended early. Bytes after the pixels are not checked.
    if (in.gcount() != static_cast<std::streamsize>(image.rgba.size())) {
        error = "truncated PAM file: " + path;
        return false;
    }
    return true;
}

std::string compare_with_golden(const std::string& name, const Image& image) {
    const std::string path = golden_path(name);
    // In update mode nothing is compared. The current image becomes the golden, and success is
    // reported unless the write fails.
    if (updating_goldens()) {
        return write_pam(path, image) ? std::string() : "cannot write " + path;
    }
    Image golden;
    std::string error;
    if (!read_pam(path, golden, error)) return error;
    if (golden.width != image.width || golden.height != image.height) {
        return "size differs from " + path;
    }
    for (size_t i = 0; i < image.rgba.size(); ++i) {
        if (image.rgba[i] != golden.rgba[i]) {
            // Byte index i is pixel i / 4, channel i % 4. With width 100, i = 1234 is pixel 308 at
            // (8, 3), channel 2.
            size_t px = i / 4;
            std::ostringstream msg;
            msg << name << ": pixel (" << px % image.width << ", " << px / image.width
                << ") channel " << i % 4 << " is " << int(image.rgba[i]) << ", golden "
                << int(golden.rgba[i]);
            return msg.str();
        }
    }
    return {};
}

}  // namespace velquin::render::test
