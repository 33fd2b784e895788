/*
 * Builds the multipart/form-data body of a test upload as one string. multipartBody() appends the
 * parts in a fixed order through two local helpers, one for plain fields and one for files, and
 * ends with the closing boundary. File names are escaped on their way into a part's header, while
 * the field values go in as they are. The checksum part takes its default text from the Upload,
 * which hashes the content with sha256Hex().
 */
#include "upload_form.hpp"

#include "sha256.hpp"

namespace stowbench::test {
namespace {

// File names in Content-Disposition as browsers write them.
std::string dispositionName(const std::string& name) {
    std::string out;
    for (const char c : name) {
        // A bare quote would end the quoted file name, and CR or LF would end the header line.
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

}  // namespace

std::string sha256Hex(const std::string& content) {
    Sha256 hash;
    hash.update(content);
    return hash.finishHex();
}

std::string multipartBody(const Upload& u) {
    std::string body;
    const auto text = [&](const std::string& name, const std::string& value) {
        // Extra parts pass through here too, so `omit` also drops an extra part of that name.
        if (u.omit.contains(name)) return;
        body += "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    };
    const auto file = [&](const std::string& name, const std::string& filename, const std::string& type,
                          const std::string& value) {
        if (u.omit.contains(name)) return;
        body += "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" +
                dispositionName(filename) + "\"\r\nContent-Type: " + type + "\r\n\r\n" + value + "\r\n";
    };
    text("os", u.os);
    text("package", u.package);
    text("version", u.version);
    file("file", u.filename, "application/octet-stream", u.content);
    file("checksum_file", u.checksumName(), "text/plain", u.checksumText());
    text("filename", u.filename);
    text("checksum_filename", u.checksumName());
    if (u.os == "linux") {
        text("distro", u.distro);
        text("release", u.release);
    }
    // Comes last, so an extra part that repeats a name follows the regular one.
    for (const auto& [name, value] : u.extra) text(name, value);
    return body + "--" + kBoundary + "--\r\n";
}

}  // namespace stowbench::test
