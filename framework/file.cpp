// File_c: reading, atomic writing and folder-search handles over the OS file layer.
#include "framework/file.h"

#include <cstring>

#include "platform/os/files.h"

// Reads files through a C stream, saves them in one piece and walks a folder's entries. ReadLine
// and Read work straight on the stream that Open made, while Write only gathers bytes in memory
// until Close hands them to the OS layer as one atomic write. A save therefore counts only once
// Close has returned true. The folder search keeps its own list, independent of the open file, and
// yields entries only after BeginSearch succeeded.
File_c::~File_c()
{
    if (stream) std::fclose(stream);
    // An unsaved write is dropped: only Close stores a file.
}

bool File_c::Open(const FilePath_c& path, bool read, bool binary)
{
    if (path.IsEmpty()) return false;
    // Whatever was open is finished first, which stores a pending write without reporting its
    // result; call Close yourself where that result matters. An empty path returns before this and
    // leaves the open file alone.
    Close();
    if (read) {
        qx::os::ReadOpenResult result = qx::os::ReadOpenResult::Error;
        stream = qx::os::OpenRegularFileForReading(path.Text(), readLimit, &result);
        openProblem = stream ? "" : qx::os::DescribeReadOpenResult(result);
        return stream != nullptr;
    }
    // A save into a folder that does not exist fails here already, not only at Close.
    const FilePath_c folder = path.GetParent();
    saveProblem.clear();
    // For a bare file name GetParent returns the name itself. Checking that as a folder would
    // refuse every new file, so such a path skips the test.
    if (!folder.IsEmpty() && folder.Text() != path.Text()) {
        const int32_t exists = PathExists(folder);
        if (exists != 1) {
            saveProblem = exists == 0 ? "the folder does not exist"
                          : exists == -1 ? "the folder cannot be reached: access denied"
                                         : "the folder cannot be reached";
            return false;
        }
    }
    writing = true;
    writePath = path.Text();
    pending.clear();
    return true;
}

int32_t File_c::ReadLine(char* buffer, int32_t size)
{
    if (!stream) return -1;
    if (!buffer || size < 2) return -2;
    if (!std::fgets(buffer, size, stream)) return -2;
    size_t length = std::strlen(buffer);
    const bool ended = length > 0 && buffer[length - 1] == '\n';
    // No newline before the end of the file means the line was cut. With size 5 and the line
    // "abcdefg", fgets delivers "abcd" and the loop eats "efg" and the newline, so the next call
    // starts on the next line.
    if (!ended && !std::feof(stream)) {
        int c = 0;
        while ((c = std::fgetc(stream)) != EOF && c != '\n') {
        }
    }
    if (length > 0 && buffer[length - 1] == '\n') buffer[--length] = 0;
    // The CR is last only once the LF is gone: "ab" CR LF shrinks from 4 to 3 to 2.
    if (length > 0 && buffer[length - 1] == '\r') buffer[--length] = 0;
    if (length > 0 && buffer[length - 1] == '\n') buffer[--length] = 0;
    return static_cast<int32_t>(length);
}

int32_t File_c::Read(void* buffer, int32_t size)
{
    if (!stream) return -1;
    if (!buffer || size <= 0) return 0;
    return static_cast<int32_t>(std::fread(buffer, 1, static_cast<size_t>(size), stream));
}

bool File_c::Write(const void* data, int32_t size)
{
    if (!writing || size < 0 || (!data && size > 0)) return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    pending.insert(pending.end(), bytes, bytes + size);
    return true;
}

bool File_c::Close()
{
    bool ok = true;
    if (stream) {
        ok = std::fclose(stream) == 0;
        stream = nullptr;
    }
    if (writing) {
        ok = qx::os::WriteFileAtomically(writePath, pending.data(), pending.size(), saveProblem);
        // The write state is dropped even when storing failed, so a second Close does not retry
        // and answers true.
        writing = false;
        writePath.clear();
        pending.clear();
        pending.shrink_to_fit();
    }
    return ok;
}

bool File_c::BeginSearch(const FilePath_c& folder)
{
    EndSearch();
    if (folder.IsEmpty()) return false;
    std::vector<qx::os::FolderEntry> entries;
    if (!qx::os::ListFolder(folder.Text(), entries)) return false;
    for (qx::os::FolderEntry& e : entries) searchEntries.emplace_back(std::move(e.name), e.isFolder);
    // A readable folder without entries still counts as a search; a failed listing does not.
    searching = true;
    return true;
}

bool File_c::NextSearchEntry(std::string& name, bool& isFolder)
{
    if (!searching || searchNext >= searchEntries.size()) return false;
    name = searchEntries[searchNext].first;
    isFolder = searchEntries[searchNext].second;
    ++searchNext;
    return true;
}

void File_c::EndSearch()
{
    searchEntries.clear();
    searchNext = 0;
    searching = false;
}

int32_t PathExists(const FilePath_c& path)
{
    switch (qx::os::QueryPath(path.Text())) {
    case qx::os::PathKind::File:
    case qx::os::PathKind::Folder: return 1;
    case qx::os::PathKind::Missing: return 0;
    case qx::os::PathKind::Denied: return -1;
    default: return -2;
    }
}

FilePath_c GetCurrentFolder()
{
    return FilePath_c(qx::os::CurrentFolder());
}

void SetCurrentFolder(const FilePath_c& path)
{
    if (path.IsEmpty()) return;
    qx::os::SetCurrentFolder(path.Text());
}

FilePath_c GetModuleFolder()
{
    const std::string file = qx::os::OwnModulePath();
    if (file.empty()) return FilePath_c();
    return FilePath_c(file).GetParent();
}
