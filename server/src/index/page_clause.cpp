#include "page_clause.hpp"

#include "version_order.hpp"

#include <array>
#include <string_view>

namespace stowbench {
namespace {

// After the version, a record's place is decided by these, ascending, as
// comesBefore() decides it.
constexpr std::array<const char*, 5> kTieColumns = {"os", "distro", "release", "package", "filename"};

class Builder {
public:
    Builder(const FilterClause& filter, SqlDialect dialect) : dialect_(dialect), next_(filter.values.size() + 1) {}

    // A parameter holding `value`; its place in the SQL.
    std::string text(std::string value) {
        clause_.values.push_back(std::move(value));
        clause_.keyValues.push_back(false);
        return mark();
    }
    std::string key(const std::string& version) {
        const std::string bytes = versionSortKey(version);
        const bool postgres = dialect_ == SqlDialect::Postgres;
        clause_.values.push_back(postgres ? byteaText(bytes) : bytes);
        clause_.keyValues.push_back(!postgres);
        return mark() + (postgres ? "::bytea" : "");
    }
    // A text column compared and ordered by its bytes, as std::string is.
    std::string column(const char* name) const {
        return dialect_ == SqlDialect::Postgres ? std::string(name) + " COLLATE \"C\"" : std::string(name);
    }

    PageClause& clause() { return clause_; }

private:
    std::string mark() { return (dialect_ == SqlDialect::Postgres ? "$" : "?") + std::to_string(next_++); }

    SqlDialect dialect_;
    std::size_t next_;
    PageClause clause_;
};

// Records after `last` in the version order: an older version, or the same
// version and a later identity.
std::string afterInVersionOrder(Builder& builder, const PackageRecord& last) {
    const std::string key = builder.key(last.version);
    std::string columns;
    std::string values;
    const std::array<const std::string*, 5> tie = {&last.os, &last.distro, &last.release, &last.package,
                                                   &last.filename};
    for (std::size_t i = 0; i < kTieColumns.size(); ++i) {
        columns += (i ? ", " : "") + builder.column(kTieColumns[i]);
        values += (i ? ", " : "") + builder.text(*tie[i]);
    }
    // The key again, as parameters of their own rather than one mark used
    // thrice. The leading `<=` is the range an index seeks to; the rest
    // picks within it.
    const std::string sameKey = builder.key(last.version);
    const std::string bound = builder.key(last.version);
    return "(version_key <= " + bound + " AND (version_key < " + key + " OR (version_key = " + sameKey + " AND (" +
           columns + ") > (" + values + "))))";
}

}  // namespace

std::string byteaText(const std::string& bytes) {
    static constexpr std::string_view kDigits = "0123456789abcdef";
    std::string hex = "\\x";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}

PageClause pageClause(const FilterClause& filter, const SqlDialect dialect, const RecordSort sort,
                      const std::size_t limit, const std::optional<PackageRecord>& after) {
    Builder builder(filter, dialect);
    std::string sql;
    if (after) {
        sql += filter.sql.empty() ? " WHERE " : " AND ";
        if (sort == RecordSort::Added) {
            const std::string added = builder.text(after->addedAt);
            const std::string sameAdded = builder.text(after->addedAt);
            const std::string bound = builder.text(after->addedAt);
            const std::string column = builder.column("added_at");
            sql += "(" + column + " <= " + bound + " AND (" + column + " < " + added + " OR (" + column + " = " +
                   sameAdded + " AND " + afterInVersionOrder(builder, *after) + ")))";
        } else {
            sql += afterInVersionOrder(builder, *after);
        }
    }
    sql += " ORDER BY ";
    if (sort == RecordSort::Added) sql += builder.column("added_at") + " DESC, ";
    sql += "version_key DESC";
    for (const char* column : kTieColumns) sql += ", " + builder.column(column);
    sql += " LIMIT " + std::to_string(limit + 1);
    PageClause& clause = builder.clause();
    clause.sql = std::move(sql);
    return std::move(clause);
}

}  // namespace stowbench
