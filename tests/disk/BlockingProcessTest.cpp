/*
 * Checks the search for processes that hold handles on a volume, path or disk, mostly against a
 * scripted handle table. A test fills in entries, names and failures, runs a search, then compares
 * the processes found and how often each was opened. The fixture installs the table for the life
 * of one test and puts the previous one back afterwards. The order of the entries is part of the
 * input, because neighbouring entries of one process form a run. The last test installs nothing
 * and searches the real handles of the system.
 */
#include <map>
#include <stdexcept>

#include "disk/BlockingProcess.h"
#include "disk/DriveAccess.h"
#include "tests/disk/DiskTestWorld.h"

namespace {

using namespace disk;
using disktest::MiB;

// A handle table of our own: handles with their object names and file types,
// processes with names, refusals and counters.
class FakeTable : public IHandleTable {
public:
    // The position in the vector gives the handle its value, index + 1, so reordering entries
    // changes both the handle values and the runs the search sees.
    struct Handle {
        uint64_t pid;
        uint32_t access;
        std::wstring name;
        DWORD type = FILE_TYPE_DISK;
    };
    std::vector<Handle> handles;
    std::map<uint64_t, std::wstring> names;  // no entry: no way names it
    // Status returned instead of a process handle; a pid without an entry opens successfully.
    std::map<uint64_t, LONG> openFailures;
    // Counts attempts, refused ones included.
    std::map<uint64_t, int> opens;
    // Null means that no function is missing; a name here makes the search throw.
    const char* missing = nullptr;
    LONG queryStatus = 0;
    uint64_t self = 4242;

    bool infoQuery = true;

    const char* MissingFunction() override { return missing; }
    bool HasProcessInformationQuery() override { return infoQuery; }
    // Fills the entries even when queryStatus is a failure, so a test can tell whether the search
    // ignores them. Handle values start at 1 because 0 would look like a null handle.
    LONG QuerySystemHandles(std::vector<SystemHandleEntry>& entries) override {
        entries.clear();
        for (size_t i = 0; i < handles.size(); ++i)
            entries.push_back({handles[i].pid, i + 1, handles[i].access});
        return queryStatus;
    }
    uint64_t CurrentProcessId() override { return self; }
    LONG OpenProcessById(uint64_t pid, DWORD access, HANDLE* process) override {
        // 0x450 is PROCESS_QUERY_INFORMATION (0x400), PROCESS_DUP_HANDLE (0x40) and
        // PROCESS_VM_READ (0x10); asking for any other set of rights fails the test.
        EXPECT_EQ(0x450u, access);
        ++opens[pid];
        auto f = openFailures.find(pid);
        // The pid itself serves as the process handle, which lets ProcessName turn the handle back
        // into a pid.
        if (f != openFailures.end())
            return f->second;
        *process = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(pid));
        return 0;
    }
    void CloseProcess(HANDLE) override {}
    // The duplicate keeps the value of the source handle, so At finds the same entry for the type
    // and name queries.
    LONG DuplicateHandle(HANDLE, uint64_t handle, HANDLE* duplicate) override {
        *duplicate = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle));
        return 0;
    }
    void CloseDuplicate(HANDLE) override {}
    DWORD GetFileType(HANDLE d) override { return At(d).type; }
    LONG QueryObjectName(HANDLE d, ULONG size, ULONG* needed, std::wstring* name) override {
        const std::wstring& n = At(d).name;
        // Sixteen bytes of header, two per character and two for the terminator: a name of 25
        // characters needs 16 + 50 + 2 = 68 bytes. A smaller buffer gets that size back with a
        // failure status, and the caller has to ask again.
        const ULONG want = static_cast<ULONG>(16 + n.size() * 2 + 2);
        if (size < want) {
            *needed = want;
            return static_cast<LONG>(0x80000005);
        }
        *name = n;
        return 0;
    }
    // Only way 1 yields a name, so the search must get past any way that fails before it. A pid
    // missing from names fails in every way and ends up as "Unknown_Process_<pid>".
    bool ProcessName(HANDLE process, int way, std::wstring* name) override {
        auto it = names.find(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(process)));
        if (it == names.end() || way != 1)
            return false;
        *name = it->second;
        return true;
    }

private:
    // Undoes the index + 1 of QuerySystemHandles; d must be a value that came from there.
    const Handle& At(HANDLE d) { return handles[reinterpret_cast<uintptr_t>(d) - 1]; }
};

// The table is installed once it is fully constructed, and the destructor body restores the
// previous one before the member dies, so the installed pointer does not outlive its object.
class BlockingProcessSearch : public disktest::DiskWorldTest {
protected:
    BlockingProcessSearch() { previous_ = InstallHandleTable(&table); }
    ~BlockingProcessSearch() override { InstallHandleTable(previous_); }
    FakeTable table;

private:
    IHandleTable* previous_ = nullptr;
};

const std::wstring kDisk = L"\\Device\\Harddisk1\\DR1";
const std::wstring kVol = L"\\Device\\HarddiskVolume7";

// Process 100 folds 0x1 and 0x2 from separate handles into read and write. Process 300 is left out
// because its handle lies on another volume, 4242 because it is the searching process itself.
TEST_F(BlockingProcessSearch, AccessIsFoldedPerRunOfOneProcess) {
    table.handles = {
        {100, 0x80,
         kVol + L"\\attributes-only"},  // no read, write or execute: does not count (and opens nothing)
        {100, 0x1, kVol + L"\\a"},
        {100, 0x2, kVol + L"\\b"},
        {100, 0x2, kVol + L"\\c", FILE_TYPE_PIPE},
        {200, 0x1, kVol + L"\\d"},
        {200, 0x20, kVol + L"\\e"},
        {300, 0x3, L"\\Device\\HarddiskVolume8\\x"},
        {4242, 0x3, kVol + L"\\own"},
        {500, 0x80, kVol + L"\\f"},
    };
    table.names = {{100, L"C:\\tools\\holder.exe"}};
    auto found = SearchProcessesForDevices({kVol});
    ASSERT_EQ(2u, found.size());
    EXPECT_EQ(100u, found[0].ProcessId);
    EXPECT_EQ(kBlockRead | kBlockWrite, found[0].Access);
    EXPECT_STREQ("C:\\tools\\holder.exe", found[0].Name);
    EXPECT_EQ(200u, found[1].ProcessId);
    EXPECT_EQ(kBlockRead | kBlockWrite | kBlockExecute, found[1].Access);
    EXPECT_STREQ("Unknown_Process_200", found[1].Name);
    // Entries that cannot count are dropped before the open: 500 has nothing but 0x80, and 4242 is
    // our own pid.
    EXPECT_EQ(0, table.opens[500]);
    EXPECT_EQ(0, table.opens[4242]);
}

// 0xC0000022 is the access denied status. Process 700 has two entries but is tried once, and its
// refusal does not stop the search from reaching 800.
TEST_F(BlockingProcessSearch, RefusedProcessIsAskedOnceAndEmptyTablesGiveNothing) {
    table.handles = {{700, 0x1, kVol + L"\\a"}, {700, 0x2, kVol + L"\\b"}, {800, 0x1, kVol + L"\\c"}};
    table.openFailures[700] = static_cast<LONG>(0xC0000022);
    auto found = SearchProcessesForDevices({kVol});
    ASSERT_EQ(1u, found.size());
    EXPECT_EQ(800u, found[0].ProcessId);
    EXPECT_EQ(1, table.opens[700]);

    // The entry of 800 is still in the table, so an empty result shows that a failed query yields
    // nothing instead of partial results or an exception.
    table.queryStatus = static_cast<LONG>(0xC000009A);
    EXPECT_TRUE(SearchProcessesForDevices({kVol}).empty());
    table.queryStatus = 0;
    table.handles.clear();
    EXPECT_TRUE(SearchProcessesForDevices({kVol}).empty());

    // The table is empty by now, so the missing function is reported even with no handle to
    // examine.
    table.missing = "NtQueryObject";
    EXPECT_THROW(SearchProcessesForDevices({kVol}), std::runtime_error);
}

// A process that cannot be opened for another reason than access denied is
// asked once for its run of entries, not again for each of its handles.
TEST_F(BlockingProcessSearch, AProcessIsOpenedOncePerRunOfItsEntries) {
    // The entry of 901 splits those of 900 into a run of three and a run of one, hence two opens:
    // a failure is remembered only until the pid changes.
    table.handles = {{900, 0x1, kVol + L"\\a"},
                     {900, 0x2, kVol + L"\\b"},
                     {900, 0x1, kVol + L"\\c"},
                     {901, 0x1, kVol + L"\\d"},
                     {900, 0x1, kVol + L"\\e"}};
    table.openFailures[900] = static_cast<LONG>(0xC0000017);  // no memory
    auto found = SearchProcessesForDevices({kVol});
    ASSERT_EQ(1u, found.size());
    EXPECT_EQ(901u, found[0].ProcessId);
    EXPECT_EQ(2, table.opens[900]) << "once for each of its two runs";
    EXPECT_EQ(1, table.opens[901]);
}

// Naming a matching process needs NtQueryInformationProcess: without it the
// search fails with the runtime error instead of falling through to other names.
TEST_F(BlockingProcessSearch, AMissingProcessInformationQueryIsARuntimeError) {
    table.infoQuery = false;
    table.handles = {{100, 0x1, L"\\Device\\Elsewhere\\a"}};
    // A name is on offer, so the error below comes from the missing query and not from a failed
    // lookup.
    table.names = {{100, L"C:\\tools\\holder.exe"}};
    EXPECT_TRUE(SearchProcessesForDevices({kVol}).empty()) << "nothing to name, nothing asked";
    table.handles.push_back({100, 0x1, kVol + L"\\b"});
    try {
        SearchProcessesForDevices({kVol});
        ADD_FAILURE() << "no runtime error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Unable to locate NtQueryInformationProcess() in 'NtDll.dll'"),
                  std::string::npos)
            << e.what();
    }
}

// No path separator is needed after the prefix, so "\work2" matches "\work". "\Work" fails on case
// and "\wor" is shorter than the prefix.
TEST_F(BlockingProcessSearch, PrefixMatchIsPlainAndCaseSensitive) {
    table.handles = {{1, 0x1, kVol + L"\\work\\a.txt"},
                     {2, 0x1, kVol + L"\\work2\\b.txt"},
                     {3, 0x1, kVol + L"\\Work\\c.txt"},
                     {4, 0x1, kVol + L"\\wor"}};
    auto found = SearchProcessesForDevices({kVol + L"\\work"});
    ASSERT_EQ(2u, found.size());
    EXPECT_EQ(1u, found[0].ProcessId);
    EXPECT_EQ(2u, found[1].ProcessId);
}

TEST_F(BlockingProcessSearch, LongNamesAreCutOnACharacterBoundary) {
    // 300 characters make 900 bytes. 86 of them take 258 bytes, and an 87th would need 261, so the
    // cut falls after the 86th.
    std::wstring name(300, L'\u76D8');  // 3 UTF-8 bytes each
    table.handles = {{9, 0x1, kVol + L"\\x"}};
    table.names = {{9, name}};
    auto found = SearchProcessesForDevices({kVol});
    ASSERT_EQ(1u, found.size());
    EXPECT_EQ(258u, strlen(found[0].Name)) << "86 whole characters fit in 259 bytes";
}

TEST_F(BlockingProcessSearch, DevicePathsOfDrivesAndPaths) {
    int d = AddDisk(64 * MiB);
    // Sector 2048 of 512 bytes is 1 MiB, the offset by which the letter is assigned below.
    WriteMbr(d, 0x1234, {{0x0C, 2048, 65536}});
    ASSERT_TRUE(world.AssignLetter('M', d, MiB));
    char device[512] = {};
    ASSERT_NE(0u, Volumes().QueryDosDeviceA("M:", device, sizeof(device)));
    const std::wstring volume(device, device + strlen(device));
    char physical[512] = {};
    std::string physicalName = "PhysicalDrive" + std::to_string(d);
    Volumes().QueryDosDeviceA(physicalName.c_str(), physical, sizeof(physical));
    // The device names were asked from the simulated volumes, not written out, so the entries
    // carry the names those volumes report.
    table.handles = {{11, 0x1, volume + L"\\pe\\boot.wim"}, {12, 0x2, volume + L"\\other"}};
    if (physical[0] != '\0')
        table.handles.push_back({13, 0x2, std::wstring(physical, physical + strlen(physical))});
    auto byPath = SearchProcessesByPath("M:\\pe");
    ASSERT_EQ(1u, byPath.size());
    EXPECT_EQ(11u, byPath[0].ProcessId);
    // The drive search covers the volume and the disk device: 11 and 12, plus 13 if the disk has a
    // device name. The path search above finds just the handle below "\pe".
    auto byDrive = SearchProcessesByDrive(kFirstDriveIndex + d);
    EXPECT_EQ(physical[0] != '\0' ? 3u : 2u, byDrive.size());
}

}  // namespace

namespace {

// Wine's handle table is not the real one; the native path must still run
// through and answer without finding our own handles.
TEST(BlockingProcessNative, OwnHandlesNeverAppear) {
    testsupport::TempDir dir(L"block");
    std::wstring file = (dir / L"held.txt").wstring();
    // Held open during the search, this file is a handle of our own under the searched path, so
    // there is something to leave out.
    HANDLE h =
        ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    std::vector<disk::BlockingProcess> found;
    int size = ::WideCharToMultiByte(CP_UTF8, 0, dir.path().c_str(), -1, nullptr, 0, nullptr, nullptr);
    // With length -1 the size includes the terminator, so the string is one shorter; the second
    // call writes its zero onto the string's own terminator.
    std::string path(size - 1, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, dir.path().c_str(), -1, path.data(), size, nullptr, nullptr);
    // A non-fatal check, so the handle is still closed below if the search throws.
    EXPECT_NO_THROW(found = disk::SearchProcessesByPath(path));
    for (const auto& p : found)
        EXPECT_NE(static_cast<uint64_t>(::GetCurrentProcessId()), p.ProcessId);
    ::CloseHandle(h);
}

}  // namespace
