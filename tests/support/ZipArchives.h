#pragma once
// Zip archives written by a test with libzip: files, folders and entries
// stored as symbolic links, in the order given.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <string>
#include <vector>

namespace ziparchives {

struct Entry {
    std::string name;
    std::string bytes;
    bool folder = false;
    bool symlink = false;
};

// Writes the archive with the entries in order (fails the test when it cannot).
inline void WriteZip(const std::string& path, const std::vector<Entry>& entries) {
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr) << error;
    for (const Entry& e : entries) {
        zip_int64_t index;
        if (e.folder) {
            index = zip_dir_add(zip, e.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            zip_source_t* source = zip_source_buffer(zip, e.bytes.data(), e.bytes.size(), 0);
            ASSERT_NE(source, nullptr);
            index = zip_file_add(zip, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
            if (index < 0) zip_source_free(source);
        }
        ASSERT_GE(index, 0) << e.name << ": " << zip_strerror(zip);
        if (e.symlink) {
            ASSERT_EQ(zip_file_set_external_attributes(zip, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                                       zip_uint32_t(S_IFLNK | 0777) << 16),
                      0);
        }
    }
    ASSERT_EQ(zip_close(zip), 0);
}

} // namespace ziparchives
