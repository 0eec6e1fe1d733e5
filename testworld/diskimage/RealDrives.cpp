// Letters of the image world that are drives of the Wine prefix: the host
// bridge mounts the partition behind them (see DiskImageWorld.h).
#include <cctype>
#include <cstdio>

#include "testworld/diskimage/WorldState.h"
#include "testworld/hostbridge/BridgeClient.h"

namespace diskimage {
namespace {

// The bridge is given lower-case names while the lookups in World use upper case: 'E' goes out as
// "e". The cast keeps a negative char away from tolower, where it would be undefined behaviour.
std::string Drive(char letter) {
    return std::string(1, static_cast<char>(tolower(static_cast<unsigned char>(letter))));
}

}  // namespace

bool Impl::MountRealDrive(char letter) {
    PartitionRef ref;
    // A letter without an image partition, or on a disk that asks for no real drives, has nothing
    // to mount, and that counts as success.
    if (!LetterPartition(letter, &ref) || !disks[ref.disk].spec.realDrives)
        return true;
    // A letter that is set again first has its old mount written out and released; a failure there
    // is recorded but does not stop the new mount.
    if (realDrives.count(letter))
        UnmountRealDrive(letter, true);
    const std::string image = hostbridge::HostPath(disks[ref.disk].spec.imagePath);
    const std::string answer = hostbridge::Ask(
        hostbridge::Port(),
        {"MOUNT", Drive(letter), image, std::to_string(ref.entry.offset), std::to_string(ref.entry.length)});
    if (answer != "OK") {
        bridgeError = answer;
        fprintf(stderr, "image world: drive %c: not mounted: %s\n", letter, answer.c_str());
        return false;
    }
    realDrives[letter] = RealDrive{ref.disk, ref.entry.offset};
    return true;
}

void Impl::UnmountRealDrive(char letter, bool write) {
    auto it = realDrives.find(letter);
    if (it == realDrives.end())
        return;
    // The entry goes before the bridge is asked, so a failed unmount still leaves the letter out
    // of the map and shows only in bridgeError.
    realDrives.erase(it);
    const std::string answer =
        hostbridge::Ask(hostbridge::Port(), {"UNMOUNT", Drive(letter), write ? "1" : "0"});
    if (answer != "OK") {
        bridgeError = answer;
        fprintf(stderr, "image world: drive %c: not unmounted cleanly: %s\n", letter, answer.c_str());
    }
}

void Impl::UnmountRealDrivesOf(int disk, bool write) {
    // Letters are gathered first because UnmountRealDrive erases from realDrives, which would
    // invalidate the iterator of a loop running over it.
    std::vector<char> gone;
    for (const auto& [letter, drive] : realDrives)
        if (drive.disk == disk)
            gone.push_back(letter);
    for (char letter : gone)
        UnmountRealDrive(letter, write);
}

bool Impl::FlushRealDrive(char letter) {
    // False here leaves bridgeError as it was; a refused flush sets it.
    if (!realDrives.count(letter))
        return false;
    const std::string answer = hostbridge::Ask(hostbridge::Port(), {"FLUSH", Drive(letter)});
    if (answer != "OK") {
        bridgeError = answer;
        fprintf(stderr, "image world: drive %c: not written: %s\n", letter, answer.c_str());
        return false;
    }
    return true;
}

void Impl::FlushRealDrivesAt(int disk, uint64_t offset) {
    std::vector<char> letters;
    for (const auto& [letter, drive] : realDrives)
        if (drive.disk == disk && drive.offset == offset)
            letters.push_back(letter);
    for (char letter : letters)
        FlushRealDrive(letter);
}

bool World::IsRealDrive(char letter) {
    std::lock_guard<std::recursive_mutex> lock(impl_->m);
    return impl_->realDrives.count(static_cast<char>(toupper(static_cast<unsigned char>(letter)))) != 0;
}

bool World::FlushDrive(char letter) {
    std::lock_guard<std::recursive_mutex> lock(impl_->m);
    return impl_->FlushRealDrive(static_cast<char>(toupper(static_cast<unsigned char>(letter))));
}

// Gives the last failure recorded; a later success in the methods above does not clear it.
std::string World::RealDriveError() {
    std::lock_guard<std::recursive_mutex> lock(impl_->m);
    return impl_->bridgeError;
}

}  // namespace diskimage
