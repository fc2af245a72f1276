/*
 * Gives a test a new directory with a random name under the system temp directory, created at
 * construction. On destruction it first gives the owner all permissions on the directory, so a
 * test that took write access away cannot block removal, then removes the whole tree with errors
 * ignored. Write and Read move whole files as raw bytes, Write truncating first.
 */
#pragma once
// A fresh directory for one test, removed with everything in it afterwards.
#include <boost/filesystem.hpp>

#include <fstream>
#include <string>

class StringsTestDirectory
{
public:
    StringsTestDirectory()
        : path_(boost::filesystem::temp_directory_path() /
                boost::filesystem::unique_path("zel-strings-%%%%-%%%%-%%%%"))
    {
        boost::filesystem::create_directories(path_);
    }
    ~StringsTestDirectory()
    {
        boost::system::error_code error;
        boost::filesystem::permissions(path_, boost::filesystem::owner_all | boost::filesystem::add_perms,
                                       error);
        boost::filesystem::remove_all(path_, error);
    }
    std::string Path() const { return path_.string(); }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

    static void Write(const std::string& path, const std::string& bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    boost::filesystem::path path_;
};
