/*
 * Puts records into an index through write transactions and compares its answers with ones worked
 * out in a simpler way. Package names are held against a plain string search over the same names,
 * and totals and filter options against the records that select returns. The last check lets three
 * reader threads run beside one writer and looks for transactions seen in part. The checks leave
 * their records in the index and compare whole results, so records already there under the same
 * filters would make them fail.
 */
#include "record_index_checks.hpp"

#include "ascii_case.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace stowbench::test {
namespace {

// Only the index sees these records, so no files stand behind them. The filename is derived from
// package and version: tool and 1.0 give tool_1.0.bin. All records share one digest, size and
// time, so an order by time has nothing but ties here.
PackageRecord indexRecord(std::string os, std::string distro, std::string release, std::string package,
                          std::string version) {
    PackageRecord r;
    r.os = std::move(os);
    r.distro = std::move(distro);
    r.release = std::move(release);
    r.package = std::move(package);
    r.version = std::move(version);
    r.filename = r.package + "_" + r.version + ".bin";
    r.checksumFilename = r.filename + ".checksum";
    r.sha256 = std::string(64, 'a');
    r.size = 7;
    r.addedAt = "2026-01-01T00:00:00Z";
    return r;
}

// Makes all changes in one transaction, inserts before removals. Each insert must report a new
// record, whereas removing one that is not there is allowed.
void change(RecordIndex& index, const std::vector<PackageRecord>& inserted, const std::vector<PackageRecord>& removed,
            bool commit = true) {
    const auto transaction = index.beginWrite();
    for (const PackageRecord& r : inserted) EXPECT_TRUE(transaction->insert(r)) << r.package << " " << r.version;
    for (const PackageRecord& r : removed) transaction->remove(r);
    // Without the commit the transaction object ends with the function, and that must undo the
    // inserts.
    if (commit) transaction->commit();
}

}  // namespace

void expectPackageNamesFollowTheRule(RecordIndex& index) {
    // The names differ just where a pattern search would go wrong. Read as a LIKE pattern, "a_"
    // would also match ab, because the underscore stands for any character; as plain text it is
    // found only in a_b.
    const std::vector<std::string> names = {
        "Hello", "hello-world", "HELLO_x", "100%_done", "a_b",  "a%b",  "a\\b",  "ab",     "AB",   "x.y",
        "Ärger", "ärger",       "straße",  "STRASSE",   "über", "Üben", "naïve", "日本語", "zz!z", "a\\%_"};
    std::vector<PackageRecord> records;
    for (const std::string& name : names) records.push_back(indexRecord("linux", "debian", "12", name, "1.0"));
    // Outside the filter below: never offered, whatever it matches.
    records.push_back(indexRecord("linux", "fedora", "40", "hello-fedora", "1.0"));
    // A second version of a package must not make its name come twice.
    records.push_back(indexRecord("linux", "debian", "12", "Hello", "2.0"));
    change(index, records, {});
    const RecordFilter filter{.os = "linux", .distro = "debian", .release = "12"};
    // Only ASCII letters are folded, so "ä" finds ärger but not Ärger. "\xc3" is the first byte of
    // several of these letters, "\xbc" the second of ü and "\x84" the second of Ä: a part may
    // begin or end inside a character. The zero byte is built with a length because the literal
    // alone would be an empty string.
    const std::vector<std::string> parts = {
        "",     "hello",       "HELLO", "hElLo", "%",    "_",     "\\",    "a%",
        "a_",   "%_",          "\\%",   "\\b",   "ä",    "Ä",     "ärg",   "ÄRG",
        "ß",    "ss",          "SS",    "\xc3",  "\xbc", "\x84",  "日",    "本語",
        ".",    "o-w",         "zzz",   "z!",    "ï",    "NAÏVE", "a\\%_", std::string("\0", 1),
        "x.y!", "hello-fedora"};
    for (const std::string& part : parts) {
        std::vector<std::string> expected;
        for (const std::string& name : names) {
            if (containsIgnoringAsciiCase(name, part)) expected.push_back(name);
        }
        // Order is not checked here, so both sides are sorted. They remain lists and not sets, so
        // a name that comes twice still fails.
        std::vector<std::string> found = index.packageNames(filter, part);
        std::sort(found.begin(), found.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected) << "part \"" << part << "\"";
    }
}

void expectTotalsAndOptionsMatchRecords(RecordIndex& index) {
    std::vector<PackageRecord> records;
    // Makes 12 linux records of tool spread over two distros and two releases, 5 windows ones with
    // neither, and 3 of another package. Versions repeat across os and package, so a version alone
    // does not identify a record.
    for (int i = 0; i < 12; ++i) {
        const std::string version = "1." + std::to_string(i);
        records.push_back(indexRecord("linux", i % 3 ? "debian" : "fedora", i % 2 ? "12" : "40", "tool", version));
        if (i < 5) records.push_back(indexRecord("windows", "", "", "tool", version));
        if (i < 3) records.push_back(indexRecord("linux", "debian", "12", "other", version));
    }
    const PackageRecord alone = indexRecord("linux", "ubuntu", "24.04", "tool", "3.0");
    records.push_back(alone);
    change(index, records, {});
    // The same record twice counts once; a rolled back insert not at all.
    {
        const auto transaction = index.beginWrite();
        // Inserting a record that is already there returns false instead of failing, and the
        // transaction can still be committed.
        EXPECT_FALSE(transaction->insert(records.front()));
        transaction->commit();
    }
    change(index, {indexRecord("linux", "debian", "12", "tool", "9.9")}, {}, false);
    // Removals, one of them the last record of its os, distro and release,
    // and one of a record that is not there.
    change(index, {},
           {records[0], records[3], alone, indexRecord("linux", "debian", "12", "other", "1.2"),
            indexRecord("linux", "debian", "12", "tool", "0.0")});

    // A field left unset does not restrict, so the filter without fields selects all records. The
    // filter for version 1.4 finds two, one on linux and one on windows, and the one for a missing
    // package finds none.
    const RecordFilter filters[] = {
        {.package = "tool"},
        {.os = "linux", .package = "tool"},
        {.os = "linux", .distro = "debian", .release = "12", .package = "tool"},
        {.os = "linux", .distro = "fedora", .package = "tool"},
        {.os = "linux", .distro = "ubuntu", .package = "tool"},
        {.os = "windows", .package = "tool"},
        {.os = "linux", .distro = "debian", .release = "12", .package = "other"},
        {.package = "missing"},
        {.os = "linux"},
        {},
        {.package = "tool", .version = "1.4"},
    };
    for (const RecordFilter& filter : filters) {
        const std::size_t selected = index.select(filter).size();
        // A page of one record keeps the total from being simply the number of records on the
        // page.
        const RecordPage page = index.page(filter, RecordSort::Version, 1, std::nullopt);
        EXPECT_EQ(page.total, selected) << "os " << filter.os.value_or("*") << ", distro "
                                        << filter.distro.value_or("*") << ", release " << filter.release.value_or("*")
                                        << ", package " << filter.package.value_or("*") << ", version "
                                        << filter.version.value_or("*");
        EXPECT_EQ(index.page(filter, RecordSort::Added, 1, std::nullopt).total, selected);
        // The filter options are the records' values too, however they are read.
        for (const auto& [column, member] :
             {std::pair{"os", &PackageRecord::os}, std::pair{"distro", &PackageRecord::distro},
              std::pair{"release", &PackageRecord::release}, std::pair{"package", &PackageRecord::package}}) {
            std::set<std::string> expected;
            for (const PackageRecord& r : index.select(filter)) {
                // Windows records have an empty distro and release, and an empty value is not
                // offered as an option.
                if (!(r.*member).empty()) expected.insert(r.*member);
            }
            const std::vector<std::string> options = index.distinct(column, filter);
            EXPECT_EQ(std::set<std::string>(options.begin(), options.end()), expected)
                << column << " options, package " << filter.package.value_or("*") << ", os " << filter.os.value_or("*");
            // The set above would hide a repeated value, so the length is compared as well.
            EXPECT_EQ(options.size(), expected.size()) << column << " options repeat a value";
        }
    }
    // A fixed number, in case select and page are wrong in the same way: 12 linux and 5 windows
    // records and the one on ubuntu make 18, and three of them were removed.
    EXPECT_EQ(index.page({.package = "tool"}, RecordSort::Version, 1, std::nullopt).total, 15u);
}

void expectReadersSeeWholeTransactions(RecordIndex& index) {
    constexpr int kTransactions = 60;
    constexpr int kRecordsEach = 4;
    std::atomic<bool> writing = true;
    std::atomic<int> reads = 0;
    const auto readUntilDone = [&] {
        std::vector<std::string> faults;
        // Readers go on until the writer is done and until they have made 20 reads between them,
        // so a fast writer cannot leave the check without any.
        while (writing || reads < 20) {
            // At most 240 records are ever inserted, so one page of 1000 holds them all and its
            // total must equal their number.
            const RecordPage page = index.page({.package = "batch"}, RecordSort::Version, 1000, std::nullopt);
            if (page.total != page.records.size()) {
                faults.push_back("a total of " + std::to_string(page.total) + " beside " +
                                 std::to_string(page.records.size()) + " records");
            }
            const std::size_t selected = index.select({.os = "linux", .package = "batch"}).size();
            // Each transaction adds 4 records and may remove 4, so any count that is not a
            // multiple of 4 shows one in part.
            if (selected % kRecordsEach != 0) faults.push_back(std::to_string(selected) + " records selected");
            ++reads;
        }
        return faults;
    };
    std::vector<std::future<std::vector<std::string>>> readers;
    // launch::async gives each reader its own thread. Under the default policy it could be put off
    // until get(), when the writer has already finished.
    for (int i = 0; i < 3; ++i) readers.push_back(std::async(std::launch::async, readUntilDone));

    std::vector<PackageRecord> previous;
    for (int t = 0; t < kTransactions; ++t) {
        std::vector<PackageRecord> batch;
        for (int r = 0; r < kRecordsEach; ++r) {
            batch.push_back(indexRecord("linux", r % 2 ? "debian" : "fedora", "12", "batch",
                                        std::to_string(t) + "." + std::to_string(r)));
        }
        // Every other transaction also takes back the one before it.
        change(index, batch, t % 2 ? previous : std::vector<PackageRecord>{});
        // Moved only after change() has used the older batch. Transaction 1 adds batch 1 and
        // removes batch 0, while transaction 2 only adds.
        previous = std::move(batch);
    }
    // Must come before the get() calls below, which would otherwise wait for readers that have no
    // reason to stop.
    writing = false;
    for (auto& reader : readers) {
        const std::vector<std::string> faults = reader.get();
        // The message is built only when the expectation fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(faults.empty()) << faults.size()
                                    << " reads saw a transaction in part, the first: " << faults.front();
    }
    EXPECT_GE(reads, 20);
}

}  // namespace stowbench::test
