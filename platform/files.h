// File services the run needs: its own folder, existence checks, reading.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

/// A file of bytes opened for writing. Closed on destruction.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  /// Throws Failure when the bytes cannot be written (disk full, ...).
  virtual void Write(const char* data, std::size_t size) = 0;
  /// Throws Failure when what was written cannot be completed.
  virtual void Close() = 0;
};

/// A file of bytes opened for reading. Closed on destruction.
class InputFile {
 public:
  virtual ~InputFile() = default;
  /// Reads up to `size` bytes; returns their count, 0 at the end. Throws
  /// Failure with the system's text when the file cannot be read.
  virtual std::size_t Read(char* buffer, std::size_t size) = 0;
};

class Files {
 public:
  virtual ~Files() = default;

  /// Folder of the running executable, ending in the path separator.
  virtual std::string ExecutableFolder() = 0;

  /// True when `path` names an existing file that is not a directory.
  virtual bool FileExists(const std::string& path) = 0;

  /// The whole content of the file; throws Failure with the system's text
  /// when it cannot be opened or read.
  virtual std::string ReadFile(const std::string& path) = 0;

  /// Opens the file for reading; throws Failure with the system's text.
  virtual std::unique_ptr<InputFile> OpenInputFile(const std::string& path) = 0;

  /// The text of the program's own data resource `name`, which a vendor
  /// may stamp into a built program; empty where there is none.
  virtual std::string ExecutableResource(const std::string& name) = 0;

  /// Creates the file, or cuts it to zero length, for writing, shared with
  /// other readers and writers; throws Failure with the system's text.
  virtual std::unique_ptr<OutputFile> CreateOutputFile(
      const std::string& path) = 0;

  /// Removes the file; false when it could not be removed.
  virtual bool RemoveFile(const std::string& path) = 0;

  /// Makes `path` the process's current directory; false when it cannot.
  virtual bool SetCurrentDirectory(const std::string& path) = 0;
};
