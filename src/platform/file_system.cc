// What is the same on every system: how a finished report takes the place of the old one, and
// the closing of files. The system calls themselves are in file_system_<platform>.cc, behind
// file_system_primitives.h.
#include "platform/file_system.h"

#include "platform/file_system_primitives.h"

namespace tallyrep::platform {

namespace {

Outcome readWholeFile(const std::string& path, std::string& bytes) {
  FileHandle file;
  if (auto failure = openFile(path, Access::Read, file)) return failure;
  return readRest(file.get(), bytes);
}

// The file at the end of no link: `from` itself, with the old file's owner and mode, is put in
// its place.
std::vector<FileFailure> renameOver(const std::string& from, const LinkEnd& end) {
  if (end.exists) {
    if (auto failure = takeOwnerAndMode(from, end)) return {{"write", from, *failure}};
  }
  if (auto failure = putInPlace(from, end)) return {{"write", end.path, *failure}};
  return {};
}

// Fills a new file beside the link's end with the bytes of `from`, whole and on the disk.
std::optional<FileFailure> fillCopy(FileHandle& copy, const std::string& copyPath, const std::string& from,
                                    const LinkEnd& end) {
  std::string bytes;
  if (auto failure = readWholeFile(from, bytes)) return FileFailure{"read", from, *failure};
  Outcome failure = writeAll(copy.get(), bytes.data(), bytes.size());
  if (!failure && end.exists) failure = takeOwnerAndMode(copy.get(), end);
  if (!failure) failure = syncFile(copy.get());
  if (!failure) failure = copy.close();
  if (failure) return FileFailure{"write", copyPath, *failure};
  return std::nullopt;
}

// The file at the end of a link: a rename works within one file system, and the link may lead
// to another, so the bytes are copied beside that file first and put in its place there.
std::vector<FileFailure> copyBeside(const std::string& from, const LinkEnd& end) {
  const std::string copyPath = end.path + ".tmp";
  std::optional<FileFailure> failure;
  {
    FileHandle copy;
    if (auto uncreated = openFile(copyPath, Access::Create, copy)) return {{"create", copyPath, *uncreated}};
    failure = fillCopy(copy, copyPath, from, end);
  }  // closed before it is deleted: Windows deletes no file that is open
  // `from` goes before the old file is replaced, so that a failure to delete it leaves the old file.
  if (!failure) {
    if (auto notDeleted = removePath(from)) failure = FileFailure{"delete", from, *notDeleted};
  }
  if (!failure) {
    if (auto notPlaced = putInPlace(copyPath, end)) failure = FileFailure{"write", end.path, *notPlaced};
  }
  if (!failure) return {};
  std::vector<FileFailure> failures{*failure};
  if (auto left = removePath(copyPath)) failures.push_back({"delete", copyPath, *left});
  return failures;
}

// From the start of the file: `bytes`, and nothing after them, on the disk.
Outcome overwrite(std::intptr_t file, const std::string& bytes) {
  if (auto failure = seekToStart(file)) return failure;
  if (auto failure = writeAll(file, bytes.data(), bytes.size())) return failure;
  if (auto failure = truncate(file, bytes.size())) return failure;
  return syncFile(file);
}

// A file with several names: putting another file in its place would leave the other names on
// the old one, so its bytes are rewritten in place. Both files are read whole first, and `from`
// deleted, so that nothing can fail after the old file's first byte changes but the writing
// itself; a failed write puts the old bytes back.
std::vector<FileFailure> rewriteInPlace(const std::string& from, const LinkEnd& end) {
  FileHandle file;
  if (auto failure = openFile(end.path, Access::ReadWrite, file)) return {{"write", end.path, *failure}};
  std::string oldBytes;
  if (auto failure = readRest(file.get(), oldBytes)) return {{"read", end.path, *failure}};
  std::string newBytes;
  if (auto failure = readWholeFile(from, newBytes)) return {{"read", from, *failure}};
  if (auto failure = removePath(from)) return {{"delete", from, *failure}};

  Outcome failure = overwrite(file.get(), newBytes);
  if (!failure) return {};
  FileFailure reported{"write", end.path, *failure};
  if (auto lost = overwrite(file.get(), oldBytes)) {
    reported.error.reason += "; its old bytes could not be put back: " + lost->reason;
  }
  return {reported};
}

}  // namespace

std::vector<FileFailure> replaceFile(std::string_view from, std::string_view to) {
  QuietErrors quiet;
  const std::string source = nativePath(from);
  LinkEnd end;
  if (auto failure = followLinks(nativePath(to), end)) return {*failure};
  if (end.exists) {
    if (end.refused) return {{"write", end.path, *end.refused}};
    if (end.names > 1) return rewriteInPlace(source, end);
  }
  return end.followed ? copyBeside(source, end) : renameOver(source, end);
}

void InputFile::close() { FileHandle closed(std::exchange(handle_, -1)); }

RunLock::~RunLock() { FileHandle released(handle_); }

}  // namespace tallyrep::platform
