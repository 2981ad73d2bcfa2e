// The one error type of the run: a failure with its kind, the operation
// that failed and the path it concerned.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

/// What kind of failure it is, whatever system reported it. Callers decide
/// by the kind; users read the description.
enum class ErrorKind {
  kAccessDenied,  // no right to the file, or it is read-only
  kNotFound,      // the file, folder or host does not exist
  kInUse,         // another program holds the file
  kNoSpace,       // the disk or the quota is full
  kTimedOut,      // the peer did not answer within the time limit
  kUnreachable,   // the connection could not be made or was broken
  kDamaged,       // data that is not what it claims (archive, response)
  kUntrusted,     // a server that cannot prove who it is (its certificate)
  kCancelled,     // the user or the system asked the run to stop
  kOutOfMemory,
  kOther,
};

/// The kind in a few words for the user, e.g. "not enough disk space".
std::string_view KindText(ErrorKind kind);

/// The kind's name for logs and tests, e.g. "no-space".
std::string_view KindName(ErrorKind kind);

/// Thrown with a description meant for the user (the system's own text
/// where the system reported it); it unwinds to the step that expects it,
/// or to the end of the run, where the failure box shows it.
class Failure : public std::runtime_error {
 public:
  Failure(ErrorKind kind, const std::string& description,
          std::string operation = "", std::string path = "")
      : std::runtime_error(description),
        kind_(kind),
        operation_(std::move(operation)),
        path_(std::move(path)) {}

  ErrorKind kind() const { return kind_; }
  /// What was being done, e.g. "create" or "connect"; may be empty.
  const std::string& operation() const { return operation_; }
  /// The file or peer it concerned; may be empty.
  const std::string& path() const { return path_; }

 private:
  ErrorKind kind_;
  std::string operation_;
  std::string path_;
};
