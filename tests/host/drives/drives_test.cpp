// Drives and volumes: the drive map, allocation and volume information,
// attachment, the mount table, and the bounded probe of network drives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "host/dos.h"
#include "host/linux/core/injected_values.h"
#include "host/linux/drives/drives.h"
#include "host/linux/drives/mounts.h"
#include "support/scratch.h"

namespace {

using tavin_test::ScratchDrive;

// Drives mapped to directories of the scratch drive, and host settings
// pointing at fixtures inside it; all undone at the end.
class DrivesTest : public ::testing::Test {
 protected:
  // D: and H: get real directories, while M: is mapped to one that is deliberately not made, so a
  // mapped drive without a directory can be told from an unmapped letter such as E:. T: is the
  // whole scratch drive, so D: and H: lie inside it.
  void SetUp() override {
    scratch_.MakeDir("d");
    scratch_.MakeDir("h");
    Map("C=/;D=" + scratch_.Path("d") + ";H=" + scratch_.Path("h") +
        ";M=" + scratch_.Path("missing") + ";T=" + scratch_.path());
  }
  // The environment belongs to the process and outlives a test, so a mount table or disk directory
  // left set would steer the tests that follow.
  void TearDown() override {
    unsetenv("KTX_MOUNTINFO");
    unsetenv("KTX_DISK_DIR");
  }

  // The string replaces the whole drive map, so a test that calls this again has to name every
  // drive it still needs.
  void Map(const std::string& drives) { setenv("KTX_DRIVES", drives.c_str(), 1); }

  // A mount table of the real one plus `extra` lines.
  void MountTable(const std::string& extra) {
    // The real lines are kept so that other paths still find their true mounts. The extra lines
    // come last and therefore win over an earlier mount at the same point.
    std::ifstream real("/proc/self/mountinfo");
    std::string table((std::istreambuf_iterator<char>(real)), std::istreambuf_iterator<char>());
    scratch_.WriteFile("mountinfo", table + extra);
    setenv("KTX_MOUNTINFO", scratch_.Path("mountinfo").c_str(), 1);
  }

  // Only the mount point and the type differ between lines. The point is inserted without
  // escaping, so a path with a space in it would break the fields apart.
  std::string MountLine(const std::string& point, const std::string& type) {
    return "900 1 0:99 / " + point + " rw,relatime shared:9 - " + type + " server:/export rw\n";
  }

  ScratchDrive scratch_;
};

TEST_F(DrivesTest, CurrentDiskMapsDrivesWhoseDirectoriesExist) {
  ULONG current = 0;
  ULONG map = 0;
  ASSERT_EQ(DosQueryCurrentDisk(&current, &map), NO_ERROR);
  // Drive numbers count from 1, so T: is 20, while the bits of the map count from 0, so T: is bit
  // 19.
  EXPECT_EQ(current, 20u) << "the working directory is on T:";
  const ULONG want = 1u << 2 | 1u << 3 | 1u << 7 | 1u << 19;  // C D H T, not M
  EXPECT_EQ(map, want);
  ASSERT_EQ(chdir(scratch_.Path("h").c_str()), 0);
  ASSERT_EQ(DosQueryCurrentDisk(&current, &map), NO_ERROR);
  // The directory can be reached as T:\h and also as H:. The answer 8 means that the drive mapped
  // closest to the directory is taken.
  EXPECT_EQ(current, 8u);
  EXPECT_EQ(DosQueryCurrentDisk(nullptr, &map), ERROR_INVALID_PARAMETER);
}

TEST_F(DrivesTest, AllocationFromStatvfs) {
  struct statvfs fs;
  ASSERT_EQ(statvfs(scratch_.Path("d").c_str(), &fs), 0);
  unsigned char buffer[20];
  // The filler shows how far the call writes: a byte that still holds 0xAB afterwards was not
  // touched.
  std::memset(buffer, 0xAB, sizeof buffer);
  ASSERT_EQ(DosQueryFSInfo(4, FSIL_ALLOC, buffer, sizeof buffer), NO_ERROR);
  FSALLOCATE info;
  std::memcpy(&info, buffer, sizeof info);
  EXPECT_EQ(info.cbSector, 512);
  // Units are given in sectors of 512 bytes, so a file system with 4096-byte blocks reports 8.
  EXPECT_EQ(info.cSectorUnit, fs.f_frsize / 512);
  // The field has 32 bits. A larger block count has to stop at 0xFFFFFFFF, since cutting off the
  // high bits could make a huge disk look tiny.
  EXPECT_EQ(info.cUnit, std::min<unsigned long long>(fs.f_blocks, 0xFFFFFFFFull));
  // Others use the disk meanwhile: the free count is close, not equal.
  EXPECT_NEAR(static_cast<double>(info.cUnitAvail), static_cast<double>(fs.f_bavail),
              fs.f_blocks / 100.0 + 1000);
  EXPECT_EQ(buffer[18], 0xAB) << "nothing past the record";
  // One byte too few for the record is refused.
  EXPECT_EQ(DosQueryFSInfo(4, FSIL_ALLOC, buffer, sizeof(FSALLOCATE) - 1), ERROR_BUFFER_OVERFLOW);
}

TEST_F(DrivesTest, InjectedAllocationFiguresStandForStatvfs) {
  // The values stand for sectors per unit, units, free units and bytes per sector, in this order.
  // Multiplied out they describe 999999 * 1000001 = 999999999999 bytes, which is far more than 32
  // bits hold.
  ktx::InjectValues("DosQueryFSInfo", {999999, 1000001, 7, 1});
  FSALLOCATE info;
  ASSERT_EQ(DosQueryFSInfo(4, FSIL_ALLOC, &info, sizeof info), NO_ERROR);
  EXPECT_EQ(info.cSectorUnit, 999999u);
  EXPECT_EQ(info.cUnit, 1000001u);
  EXPECT_EQ(info.cUnitAvail, 7u);
  EXPECT_EQ(info.cbSector, 1);
  // The drive is still looked up as always.
  EXPECT_EQ(DosQueryFSInfo(5, FSIL_ALLOC, &info, sizeof info), ERROR_INVALID_DRIVE);
  // Injected values stay in force until they are cleared, so a later query, in this test or
  // another, would still get them.
  ktx::ClearAllInjectedValues();
  ASSERT_EQ(DosQueryFSInfo(4, FSIL_ALLOC, &info, sizeof info), NO_ERROR);
  EXPECT_EQ(info.cbSector, 512) << "statvfs again once they are cleared";
}

TEST_F(DrivesTest, DriveNumbersAndLevels) {
  unsigned char buffer[256];
  // The three failures are kept apart: a letter with no mapping or a number past 26 is an invalid
  // drive, a mapped letter without its directory is not ready, and an unknown level is an invalid
  // parameter.
  struct Case {
    ULONG drive;
    ULONG level;
    APIRET want;
  } cases[] = {
      {0, FSIL_ALLOC, NO_ERROR},             // the current drive
      {5, FSIL_ALLOC, ERROR_INVALID_DRIVE},  // E: is not mapped
      {27, FSIL_ALLOC, ERROR_INVALID_DRIVE},
      {13, FSIL_ALLOC, ERROR_NOT_READY},  // M: has no directory
      {13, FSIL_VOLSER, ERROR_NOT_READY},
      {4, 3, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drive);
    EXPECT_EQ(DosQueryFSInfo(c.drive, c.level, buffer, sizeof buffer), c.want);
  }
}

TEST_F(DrivesTest, VolumeWithoutLabelAnswers125WithItsSerial) {
  // The directory does not exist, so neither a label nor a disk serial can be found and the
  // fallback is tested on any machine.
  setenv("KTX_DISK_DIR", scratch_.Path("nodisks").c_str(), 1);
  unsigned char buffer[256];
  std::memset(buffer, 0xAB, sizeof buffer);
  // The call answers with an error and still fills the record, so a caller can use the serial of a
  // volume that has no label.
  EXPECT_EQ(DosQueryFSInfo(4, FSIL_VOLSER, buffer, sizeof buffer), ERROR_NO_VOLUME_LABEL);
  struct stat st;
  ASSERT_EQ(stat(scratch_.Path("d").c_str(), &st), 0);
  ULONG serial;
  std::memcpy(&serial, buffer, 4);
  // Without a disk serial, the device number takes its place: major in the upper 16 bits, minor in
  // the lower. Device 8:1, for example, gives 0x00080001.
  EXPECT_EQ(serial, (major(st.st_dev) & 0xFFFF) << 16 | (minor(st.st_dev) & 0xFFFF));
  EXPECT_EQ(buffer[4], 0) << "label length";
  EXPECT_EQ(buffer[5], 0);
  // The record is 4 bytes of serial, 1 of label length and 12 for the label with its terminator,
  // 17 in all, so byte 17 is the first behind it.
  EXPECT_EQ(buffer[17], 0xAB) << "nothing past the record";
}

TEST_F(DrivesTest, LabelAndSerialFromTheDiskLinks) {
  // A device node for the scratch file system's own device, and by-label
  // and by-uuid links to it as udev makes them.
  struct stat st;
  ASSERT_EQ(stat(scratch_.path().c_str(), &st), 0);
  // Making a device node usually needs privileges, so the test is skipped where that is refused.
  // The node carries the device number of the scratch file system, which is how the links below
  // can be matched to the drive.
  if (mknod(scratch_.Path("dev").c_str(), S_IFBLK | 0600, st.st_dev) != 0) {
    GTEST_SKIP() << "no device nodes can be made here";
  }
  scratch_.MakeDir("disk/by-label");
  scratch_.MakeDir("disk/by-uuid");
  // The link is relative to its own directory, so two steps up lead to the node in the scratch
  // root. Its name becomes the serial: the hyphen is dropped and 1234ABCD is read as hexadecimal.
  ASSERT_EQ(symlink("../../dev", scratch_.Path("disk/by-uuid/1234-ABCD").c_str()), 0);
  setenv("KTX_DISK_DIR", scratch_.Path("disk").c_str(), 1);
  struct Case {
    std::string link;
    std::string label;
  } cases[] = {
      {"DATA", "DATA"},
      {"MY\\x20DISK", "MY DISK"},
      {"A_VERY_LONG_LABEL", "A_VERY_LONG"},  // cut to 11
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    std::string link = scratch_.Path("disk/by-label/" + c.link);
    ASSERT_EQ(symlink("../../dev", link.c_str()), 0);
    unsigned char buffer[256] = {};
    ASSERT_EQ(DosQueryFSInfo(4, FSIL_VOLSER, buffer, sizeof buffer), NO_ERROR);
    ULONG serial;
    std::memcpy(&serial, buffer, 4);
    EXPECT_EQ(serial, 0x1234ABCDu);
    // The length counts the label after unescaping and cutting: 7 for "MY DISK", where \x20 has
    // become one space, and 11 for the long one.
    EXPECT_EQ(buffer[4], c.label.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer + 5)), c.label);
    // With this link left in place, the next case would find two labels for the same device.
    unlink(link.c_str());
  }
}

TEST_F(DrivesTest, AttachmentTypeFromTheMountTable) {
  MountTable(MountLine(scratch_.Path("h"), "nfs4") + MountLine(scratch_.Path("d"), "nfs") +
             // mounted over the first: the later mount counts
             MountLine(scratch_.Path("d"), "ext4"));
  struct Case {
    const char* device;
    USHORT type;
    const char* fsd;
  } cases[] = {{"H:", FSAT_REMOTEDRV, "nfs4"}, {"d:", FSAT_LOCALDRV, "ext4"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    unsigned char buffer[64];
    std::memset(buffer, 0xAB, sizeof buffer);
    ULONG length = sizeof buffer;
    ASSERT_EQ(DosQueryFSAttach(c.device, 0, FSAIL_QUERYNAME, reinterpret_cast<PFSQBUFFER2>(buffer),
                               &length),
              NO_ERROR);
    // The header is four 16-bit fields: the type, the length of the device name, the length of the
    // file system name and the length of further data. The lengths leave out the terminators, so
    // "H:" counts as 2.
    USHORT header[4];
    std::memcpy(header, buffer, sizeof header);
    EXPECT_EQ(header[0], c.type);
    EXPECT_EQ(header[1], 2);
    EXPECT_EQ(header[2], std::strlen(c.fsd));
    EXPECT_EQ(header[3], 0);
    // Clearing bit 0x20 turns a lower-case letter into upper case: 'd' is 0x64 and becomes 'D',
    // 0x44. The answer gives the drive in upper case however it was asked for.
    const std::string name = {static_cast<char>(c.device[0] & ~0x20), ':', '\0'};
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer + 8), 3), name);
    EXPECT_STREQ(reinterpret_cast<char*>(buffer + 11), c.fsd);
    // The length covers the header and both names with their terminators: 8 + 3 + 4 + 1 = 16 for
    // "nfs4".
    EXPECT_EQ(length, 8 + 3 + std::strlen(c.fsd) + 1);
  }
}

TEST_F(DrivesTest, AttachmentHeaderFitsATwelveByteBuffer) {
  unsigned char buffer[16];
  std::memset(buffer, 0xAB, sizeof buffer);
  // Twelve bytes hold the 8-byte header but not the names. The header is filled all the same, so a
  // caller who only wants the type can get it despite the overflow error.
  ULONG length = 12;
  EXPECT_EQ(
      DosQueryFSAttach("T:", 0, FSAIL_QUERYNAME, reinterpret_cast<PFSQBUFFER2>(buffer), &length),
      ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(buffer[0] | buffer[1] << 8, FSAT_LOCALDRV);
  EXPECT_EQ(buffer[8], 0xAB) << "no names past the header";
  // One byte less than the header: now nothing at all may be written.
  length = 7;
  std::memset(buffer, 0xAB, sizeof buffer);
  EXPECT_EQ(
      DosQueryFSAttach("T:", 0, FSAIL_QUERYNAME, reinterpret_cast<PFSQBUFFER2>(buffer), &length),
      ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(buffer[0], 0xAB);
  length = 16;
  // A device name is exactly a mapped letter and a colon. These are an unmapped letter, a missing
  // colon, a trailing backslash and a digit.
  for (const char* device : {"E:", "T", "T:\\", "1:"}) {
    EXPECT_EQ(DosQueryFSAttach(device, 0, FSAIL_QUERYNAME, reinterpret_cast<PFSQBUFFER2>(buffer),
                               &length),
              ERROR_INVALID_DRIVE)
        << device;
  }
}

TEST_F(DrivesTest, NetworkDriveCountsInUseAndAnswersWhenItsServerDoes) {
  MountTable(MountLine(scratch_.Path("h"), "cifs") + MountLine(scratch_.Path("missing"), "nfs4"));
  ULONG current = 0;
  ULONG map = 0;
  ASSERT_EQ(DosQueryCurrentDisk(&current, &map), NO_ERROR);
  // In the plain setup M: is left out because its directory is missing. Here the mount table says
  // it is remote, so it counts without a look at the directory, which could block on a dead
  // server.
  EXPECT_TRUE(map & 1u << 12) << "M: is on a network drive, not asked";
  unsigned char buffer[256];
  // The directory here answers: the probe on its helper thread sees it.
  EXPECT_EQ(DosQueryFSInfo(8, FSIL_VOLSER, buffer, sizeof buffer), ERROR_NO_VOLUME_LABEL);
  EXPECT_EQ(DosQueryFSInfo(8, FSIL_ALLOC, buffer, sizeof buffer), NO_ERROR);
  // The server did answer, and said that the directory does not exist, so this is the same "not
  // ready" as on a local disk.
  EXPECT_EQ(DosQueryFSInfo(13, FSIL_VOLSER, buffer, sizeof buffer), ERROR_NOT_READY);
  // Any other failure on a network drive is its server's: here its
  // directory is a link to itself.
  ASSERT_EQ(symlink("loop", scratch_.Path("loop").c_str()), 0);
  // This writes the table anew, so the lines for H: and M: are gone.
  MountTable(MountLine(scratch_.Path("loop"), "nfs"));
  Map("C=/;L=" + scratch_.Path("loop"));
  EXPECT_EQ(DosQueryFSInfo(12, FSIL_VOLSER, buffer, sizeof buffer), ERROR_BAD_NET_NAME);
  EXPECT_EQ(DosQueryFSInfo(12, FSIL_ALLOC, buffer, sizeof buffer), ERROR_BAD_NET_NAME);
}

TEST_F(DrivesTest, LinksOnTheWayToANetworkDriveAreFollowed) {
  // L: is a link to a directory that the mount table makes a network
  // drive; the link on the local disk is followed, nothing past it asked.
  scratch_.MakeDir("net/share");
  ASSERT_EQ(symlink("net/share", scratch_.Path("link").c_str()), 0);
  MountTable(MountLine(scratch_.Path("net"), "nfs4"));
  Map("C=/;L=" + scratch_.Path("link") + ";T=" + scratch_.path());
  unsigned char buffer[12] = {};
  ULONG length = sizeof buffer;
  // The result is not looked at, because the names cannot fit into 12 bytes; the type in the
  // header is all that is needed.
  DosQueryFSAttach("L:", 0, FSAIL_QUERYNAME, reinterpret_cast<PFSQBUFFER2>(buffer), &length);
  EXPECT_EQ(buffer[0], FSAT_REMOTEDRV);

  std::vector<ktx::MountEntry> table = ktx::ReadMountTable();
  // In "d/../link/x/y" the ".." is taken back on the local disk, then the link leads to net/share,
  // which lies in the network mount, and "x/y" is appended unread. A path whose first step does
  // not exist comes back unchanged.
  struct Case {
    std::string path;
    std::string want;
  } cases[] = {
      {scratch_.Path("link"), scratch_.Path("net/share")},
      {scratch_.Path("d/../link/x/y"), scratch_.Path("net/share/x/y")},
      // Past the network drive nothing is known of links: ".." stays.
      {scratch_.Path("link/../x"), scratch_.Path("net/share/../x")},
      {scratch_.Path("missing/../link"), scratch_.Path("missing/../link")},
      {"/", "/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ktx::ResolveLocalLinks(table, c.path), c.want) << c.path;
  }
  // A link inside the network drive is not read.
  ASSERT_EQ(symlink("/", scratch_.Path("net/share/up").c_str()), 0);
  // The link points to the root, so following it would have given "/" instead of the path inside
  // the share.
  EXPECT_EQ(ktx::ResolveLocalLinks(table, scratch_.Path("link/up")), scratch_.Path("net/share/up"));
}

TEST(ProbeWithinTest, GivesUpOnAServerThatDoesNotAnswer) {
  // Static, because the probe runs on a helper thread that goes on after ProbeWithin has given up,
  // and because the lambda captures nothing.
  static std::atomic<int> runs{0};
  static std::atomic<bool> release{false};
  ktx::ProbeWork stuck = [](const std::string&, ktx::VolumeProbe* probe) {
    ++runs;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    probe->error = 0;
  };
  using std::chrono::milliseconds;
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(ktx::ProbeWithin("/probe/stuck", milliseconds(200), stuck));
  auto waited = std::chrono::steady_clock::now() - started;
  // The lower bound leaves 10 ms for timer inaccuracy; the upper one is wide, so that a busy
  // machine does not fail the test.
  EXPECT_GE(waited, milliseconds(190));
  EXPECT_LT(waited, milliseconds(2000));
  // A second query of the same directory waits for the first probe, which
  // has overrun its time: it answers at once and starts no other thread.
  started = std::chrono::steady_clock::now();
  EXPECT_FALSE(ktx::ProbeWithin("/probe/stuck", milliseconds(200), stuck));
  EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(100));
  // Starting a thread for each query would pile up blocked threads for as long as the server is
  // silent.
  EXPECT_EQ(runs, 1);
  // Once the server answers again, so does the probe.
  release = true;
  // The stuck probe looks at the flag every 5 ms, so two seconds are ample for an answer.
  std::optional<ktx::VolumeProbe> answer =
      ktx::ProbeWithin("/probe/stuck", milliseconds(2000), stuck);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->error, 0);
}

TEST(MountTableTest, ParsesLinesAndFindsTheMountOfAPath) {
  ktx::MountEntry entry;
  // The escape \040 is octal for a space. The number of fields such as master:1 and shared:2
  // varies, so the type and the source can be found only by looking for the lone hyphen before
  // them.
  ASSERT_TRUE(ktx::ParseMountLine(
      "36 35 98:0 / /mnt/my\\040disk rw,noatime master:1 shared:2 - ext3 /dev/root rw", &entry));
  EXPECT_EQ(entry.major, 98u);
  EXPECT_EQ(entry.minor, 0u);
  EXPECT_EQ(entry.mount_point, "/mnt/my disk");
  EXPECT_EQ(entry.type, "ext3");
  EXPECT_EQ(entry.source, "/dev/root");
  EXPECT_FALSE(ktx::ParseMountLine("36 35 98:0 / /mnt rw", &entry)) << "no separator";
  EXPECT_FALSE(ktx::ParseMountLine("", &entry));

  std::vector<ktx::MountEntry> table(4);
  table[0].mount_point = "/";
  table[1].mount_point = "/srv";
  table[2].mount_point = "/srv/data";
  table[3].mount_point = "/srv";
  // The result points into the caller's table, so it is valid only while the table lives and is
  // not resized. The longest matching mount point wins, and /srv/data is longer than /srv.
  EXPECT_EQ(ktx::MountOfPath(table, "/srv/data/x"), &table[2]);
  // The path begins with the bytes "/srv/data", but the next one is "b" and not a slash, so only
  // /srv matches.
  EXPECT_EQ(ktx::MountOfPath(table, "/srv/database"), &table[3]) << "components, not bytes";
  EXPECT_EQ(ktx::MountOfPath(table, "/srv"), &table[3]) << "the later of two";
  EXPECT_EQ(ktx::MountOfPath(table, "/home"), &table[0]);
  // A FUSE type is judged by its subtype, so plain "fuse" does not count as remote.
  EXPECT_TRUE(ktx::IsRemoteType("fuse.sshfs"));
  EXPECT_FALSE(ktx::IsRemoteType("fuse"));
  EXPECT_FALSE(ktx::IsRemoteType("tmpfs"));
}

}  // namespace
