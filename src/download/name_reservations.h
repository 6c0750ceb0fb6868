// The file names the downloads of one list hold in their folders, so that no two of them write
// one file. A download takes its name when it is added or starts, and again when the server
// proposes another; the name stays its own until it ends or is removed (a paused download's
// partial file keeps it). Workers take names on their own threads: every call is atomic.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace fm {

class NameReservations {
  public:
    using Owner = std::uint64_t;

    // Takes a name in `directory` (ending in '/') for `owner` and returns it: `wanted`, fitted
    // to the file system's limit, when it is free, else the first free of "stem (2).ext",
    // "stem (3).ext", ... A name is free when no other owner holds it and, unless
    // `fileMayExist`, no file of that name exists. A name the owner holds is its own: a numbered
    // form of `wanted` it holds is kept. The owner's earlier name is given up.
    std::string take(Owner owner, const std::string& directory, const std::string& wanted,
                     bool fileMayExist);
    // The owner gives up its name.
    void release(Owner owner);

  private:
    bool heldByOther(Owner owner, const std::string& path) const;

    mutable std::mutex mutex_;
    std::map<Owner, std::string> paths_;
};

}  // namespace fm
