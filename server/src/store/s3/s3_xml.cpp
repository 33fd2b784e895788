/*
 * Translates between the object store's XML and plain structs by way of a libxml2 tree. A reader
 * parses the body, checks the name of the root element, then picks direct children by name and
 * copies their text out before the tree is freed. A missing element reads as an empty string, so
 * the readers test for emptiness to refuse an answer that lacks what they need. The one writer
 * builds a tree and dumps it as the body of a request.
 */
#include "s3_xml.hpp"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <charconv>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace stowbench {
namespace {

// Frees the whole tree, so node pointers from root() and child() are valid only while their Doc
// lives.
struct FreeDoc {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Doc = std::unique_ptr<xmlDoc, FreeDoc>;

// Strings that libxml2 allocates must go back through its own xmlFree, not through delete.
struct FreeXmlChars {
    void operator()(xmlChar* text) const { xmlFree(text); }
};

// libxml2 must set up its globals once before threads use it.
void initParserOnce() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// Parses without touching the network and without expanding entities.
Doc parse(std::string_view xml, const char* what) {
    initParserOnce();
    // The two NO flags keep libxml2 from printing its complaints; a malformed body shows only as a
    // null document, which is thrown below.
    Doc doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), what, nullptr,
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) throw std::runtime_error(std::string("object store: ") + what + " is no well-formed XML");
    return doc;
}

// libxml2 keeps the namespace apart from node->name, so an element matches whether or not the
// answer declares an xmlns. The type check passes over the text nodes between elements.
bool named(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// Refuses well-formed XML of another kind, such as an Error document where a listing was expected.
const xmlNode* root(const Doc& doc, const char* name, const char* what) {
    const xmlNode* node = xmlDocGetRootElement(doc.get());
    if (!node || !named(node, name)) {
        throw std::runtime_error(std::string("object store: ") + what + " lacks its " + name + " element");
    }
    return node;
}

// Looks one level down only and returns the first match, or null, which text() accepts.
const xmlNode* child(const xmlNode* parent, const char* name) {
    for (const xmlNode* node = parent->children; node; node = node->next) {
        if (named(node, name)) return node;
    }
    return nullptr;
}

// An absent node and an empty element both give an empty string. xmlNodeGetContent returns a fresh
// copy that the caller must free, hence the guard.
std::string text(const xmlNode* node) {
    if (!node) return {};
    const std::unique_ptr<xmlChar, FreeXmlChars> content(xmlNodeGetContent(node));
    return content ? std::string(reinterpret_cast<const char*>(content.get())) : std::string();
}

// The text of the one field an answer must carry, below its root element.
std::string requiredField(std::string_view xml, const char* what, const char* rootName, const char* field) {
    const Doc doc = parse(xml, what);
    std::string value = text(child(root(doc, rootName, what), field));
    if (value.empty()) throw std::runtime_error(std::string("object store: ") + what + " has no " + field);
    return value;
}

}  // namespace

std::optional<std::int64_t> parseS3Time(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS, optional fraction, Z.
    if (text.size() < 20 || text.back() != 'Z') return std::nullopt;
    // Reads exactly `digits` digits at `at`. from_chars alone would take "-5" as a two-character
    // number and would stop early at "1:", so the sign and the end are checked as well. The length
    // test above keeps these reads inside the text.
    const auto number = [&](std::size_t at, std::size_t digits) -> std::optional<int> {
        int value = 0;
        const char* first = text.data() + at;
        const auto [end, error] = std::from_chars(first, first + digits, value);
        if (error != std::errc() || end != first + digits || *first == '-' || *first == '+') return std::nullopt;
        return value;
    };
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') return std::nullopt;
    const auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    // The 20 is the 19 characters through the seconds plus the final Z. "2026-01-31T12:00:00.000Z"
    // has 24 characters, which leaves ".000"; without a fraction nothing is left. The fraction is
    // checked but does not count in the result.
    const std::string_view fraction = text.substr(19, text.size() - 20);
    if (!fraction.empty() && (fraction[0] != '.' || fraction.size() == 1 ||
                              fraction.substr(1).find_first_not_of("0123456789") != std::string_view::npos)) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    // date.ok() refuses days such as 30 February. A second of 60 is let through for leap seconds
    // and counts as the first second of the next minute.
    if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
    const auto days = std::chrono::sys_days(date).time_since_epoch();
    // "1970-01-02T01:00:05Z" is one day, 86400, plus 3600 plus 5, so 90005.
    return std::chrono::duration_cast<std::chrono::seconds>(days).count() + *hour * 3600 + *minute * 60 + *second;
}

S3MultipartPage parseListMultipartUploads(std::string_view xml) {
    constexpr const char* kWhat = "the ListMultipartUploads answer";
    const Doc doc = parse(xml, kWhat);
    const xmlNode* result = root(doc, "ListMultipartUploadsResult", kWhat);
    S3MultipartPage page;
    for (const xmlNode* node = result->children; node; node = node->next) {
        if (!named(node, "Upload")) continue;
        // Only the key and the upload id are required; an unreadable start time leaves initiatedAt
        // unset and keeps the entry.
        S3MultipartUpload upload{text(child(node, "Key")), text(child(node, "UploadId")),
                                 parseS3Time(text(child(node, "Initiated")))};
        if (upload.key.empty() || upload.uploadId.empty()) {
            throw std::runtime_error("object store: an entry of " + std::string(kWhat) + " lacks its key or upload id");
        }
        page.uploads.push_back(std::move(upload));
    }
    // The markers stay unset unless the answer says "true", and that marks the last page. The key
    // marker must have text, since an empty one names no place to go on from; the upload id marker
    // may be empty.
    if (text(child(result, "IsTruncated")) == "true") {
        page.nextKeyMarker = text(child(result, "NextKeyMarker"));
        page.nextUploadIdMarker = text(child(result, "NextUploadIdMarker"));
        if (page.nextKeyMarker->empty()) {
            throw std::runtime_error("object store: a truncated listing of uploads came without its next key");
        }
    }
    return page;
}

S3ListPage parseListObjectsV2(std::string_view xml) {
    constexpr const char* kWhat = "the ListObjectsV2 answer";
    const Doc doc = parse(xml, kWhat);
    const xmlNode* result = root(doc, "ListBucketResult", kWhat);
    S3ListPage page;
    for (const xmlNode* node = result->children; node; node = node->next) {
        if (!named(node, "Contents")) continue;
        S3ObjectEntry entry;
        entry.key = text(child(node, "Key"));
        const std::string size = text(child(node, "Size"));
        // The whole text must be a number that fits 64 bits: "12x" stops before its end and an
        // overlong number sets the error, so both are refused below, while "0" is a valid size.
        const auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), entry.size);
        if (entry.key.empty() || size.empty() || error != std::errc() || end != size.data() + size.size()) {
            throw std::runtime_error("object store: an entry of " + std::string(kWhat) + " lacks its key or size");
        }
        entry.modifiedAt = parseS3Time(text(child(node, "LastModified")));
        page.objects.push_back(std::move(entry));
    }
    // Throwing on an empty token keeps a listing that was cut short from passing for a complete
    // one.
    if (text(child(result, "IsTruncated")) == "true") {
        page.nextContinuationToken = text(child(result, "NextContinuationToken"));
        if (page.nextContinuationToken->empty()) {
            throw std::runtime_error("object store: a truncated listing came without a continuation token");
        }
    }
    return page;
}

std::string parseInitiateMultipartUpload(std::string_view xml) {
    return requiredField(xml, "the CreateMultipartUpload answer", "InitiateMultipartUploadResult", "UploadId");
}

std::string parseCopyPartResult(std::string_view xml) {
    return requiredField(xml, "the UploadPartCopy answer", "CopyPartResult", "ETag");
}

// Whatever parse() or root() throws ends as two empty strings. An Error element that lacks one of
// the two fields still yields the other.
S3ErrorBody parseErrorBody(std::string_view xml) noexcept {
    try {
        const Doc doc = parse(xml, "the error answer");
        const xmlNode* error = root(doc, "Error", "the error answer");
        return {text(child(error, "Code")), text(child(error, "Message"))};
    } catch (...) {
        return {};
    }
}

// Numbers the parts by position, so the ETags must come in upload order without gaps: two ETags
// become parts 1 and 2, matching how S3UploadStream numbers what it sends.
std::string completeMultipartUploadBody(const std::vector<std::string>& etags) {
    initParserOnce();
    const Doc doc(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
    xmlNode* top = xmlNewNode(nullptr, reinterpret_cast<const xmlChar*>("CompleteMultipartUpload"));
    if (!doc || !top) throw std::bad_alloc();
    // From here the document owns `top` and the parts added below it, so freeing the document
    // frees them all.
    xmlDocSetRootElement(doc.get(), top);
    for (std::size_t i = 0; i < etags.size(); ++i) {
        xmlNode* part = xmlNewChild(top, nullptr, reinterpret_cast<const xmlChar*>("Part"), nullptr);
        const std::string number = std::to_string(i + 1);
        // xmlNewTextChild escapes the content.
        xmlNewTextChild(part, nullptr, reinterpret_cast<const xmlChar*>("PartNumber"),
                        reinterpret_cast<const xmlChar*>(number.c_str()));
        xmlNewTextChild(part, nullptr, reinterpret_cast<const xmlChar*>("ETag"),
                        reinterpret_cast<const xmlChar*>(etags[i].c_str()));
    }
    xmlChar* raw = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(doc.get(), &raw, &size, "UTF-8");
    // The dump is a buffer allocated by libxml2 that the caller owns; it stays null when the dump
    // fails.
    const std::unique_ptr<xmlChar, FreeXmlChars> dumped(raw);
    if (!dumped) throw std::bad_alloc();
    return std::string(reinterpret_cast<const char*>(dumped.get()), static_cast<std::size_t>(size));
}

}  // namespace stowbench
