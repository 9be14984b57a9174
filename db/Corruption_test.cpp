// Damaged database files: bytes on disk are data. Whatever the damage, the engine ends in a
// DbException (or, where the damage is invisible to it, works on), never in a crash, a hang,
// a read outside the file or another kind of exception.
#include "DbTestSupport.h"

#include <functional>
#include <random>

namespace QOR40Lib::DB::Testing {
namespace {

constexpr DWORD kRoot = QORDb2::kRootNode;
// Capacity value that marks a node's record as held in a separate block; FirstOutOfLineItem looks
// for it at byte 9 of each item node.
constexpr DWORD kOutOfLine = 0xFFFFFFFE;

// A populated database as a file image, built once, with the offsets of its lists.
struct Image {
    std::vector<BYTE> bytes;
    DWORD sysroot = 0;
    DWORD head = 0;
    std::vector<DWORD> items;  // the item list after its head, in order
};

// Follows the first DWORD of each node (its next link) until a zero link; the starting node itself
// is not included.
std::vector<DWORD> ListFrom(const std::vector<BYTE>& bytes, DWORD node) {
    std::vector<DWORD> list;
    for (DWORD n = Dword(bytes, node); n != 0; n = Dword(bytes, n)) list.push_back(n);
    return list;
}

// The image is built once per process and shared by every test. The database's lifetime ends in
// the inner scope before its file is read back.
const Image& Populated() {
    static const Image image = [] {
        Image result;
        TempDir dir;
        const std::wstring path = dir.File(L"populated.db");
        {
            ObjectPtr<QORDb2> db = OpenDb(path);
            BuildPopulatedDatabase(*db, 300, 11);
        }
        result.bytes = ReadFileBytes(path);
        // The root node's next link gives the first record. Past that record's 13-byte header, the
        // DWORD 130 bytes into the data is taken as the head of the item list.
        result.sysroot = Dword(result.bytes, kRoot);
        result.head = Dword(result.bytes, result.sysroot + 13 + 130);
        result.items = ListFrom(result.bytes, result.head);
        return result;
    }();
    return image;
}

// Returns 0 after recording a failure when no item carries the out-of-line marker.
DWORD FirstOutOfLineItem(const Image& image) {
    for (DWORD node : image.items) {
        if (Dword(image.bytes, node + 9) == kOutOfLine) return node;
    }
    ADD_FAILURE() << "no out-of-line record";
    return 0;
}

// File offset of the first listed free block's slot in any class.
DWORD FirstFreeSlot(const std::vector<BYTE>& bytes, int* sizeClass = nullptr) {
    // There are 28 size classes, each with a 0x800-byte page of 8-byte slots starting at 0x1000;
    // class 3's page is at 0x1000 + 2 × 0x800 = 0x2000. A slot counts as a listed block when its
    // first DWORD is above 4096 and its second is nonzero.
    for (int k = 1; k <= 28; ++k) {
        const DWORD page = 0x1000 + (k - 1) * 0x800;
        for (DWORD slot = 0; slot < 255; ++slot) {
            const DWORD a = Dword(bytes, page + 8 * slot);
            if (a > 4096 && Dword(bytes, page + 8 * slot + 4) != 0) {
                if (sizeClass) *sizeClass = k;
                return page + 8 * slot;
            }
        }
    }
    ADD_FAILURE() << "no free block listed";
    return 0;
}

// What became of a damaged file: the status raised by Open (0: opened) and the status of the
// first DbException met while using it (0: none).
struct Outcome {
    DWORD open = 0;
    DWORD use = 0;
};

// Reads everything, buffered and mapped, then changes the database a little; every step may
// raise only DbExceptions. Returns the first status met.
DWORD UseDatabase(QORDb2& db) {
    // Only the first nonzero status is kept, but every later step still runs, so damage met early
    // does not hide the handling of the remaining operations.
    DWORD first = 0;
    const auto step = [&](const std::function<void()>& f) {
        const DWORD status = DbStatusOf(f);
        if (first == 0) first = status;
    };
    step([&] { DumpDatabase(db); });
    step([&] {
        db.SetMapped(true, false);
        // The guard switches back to buffered mode even when DumpDatabase raises, so the editing
        // steps below always run unmapped.
        struct Unmap {
            QORDb2& db;
            ~Unmap() { db.SetMapped(false, false); }
        } unmap{db};
        DumpDatabase(db);
    });
    // Connect leaves the cursor on the root node, so the insert below links right after the root.
    DbNodeCursor cursor(DbAccessReadWrite);
    cursor.Connect(&db);
    step([&] {
        cursor.BeginInsert(1, true);
        cursor.SetString(L"RootNodeId", L"added");
        cursor.Commit();
        cursor.BeginUpdate();
        cursor.SetString(L"RootNodeId", L"changed");
        cursor.Commit();
    });
    // The heads are collected first, and the lists are walked in a second pass. Every fifth item
    // gets a 280-character name, which can force its record to grow into an out-of-line block. The
    // first node after each head is then deleted.
    step([&] {
        std::vector<DWORD> heads;
        cursor.MoveFirst();
        while (cursor.MoveNext()) {
            if (cursor.SchemaId() != 1) continue;
            DWORD head = 0;
            ReadFixed(*cursor.Read()->GetField(L"RootPtd"), DbFieldType::Ptd, cursor, &head, 4);
            if (head) heads.push_back(head);
        }
        for (DWORD head : heads) {
            cursor.Seek(head);
            // k counts only item nodes, so the every-fifth rule skips other schemas.
            for (int k = 0; cursor.MoveNext();) {
                if (cursor.SchemaId() == kItemSchema && ++k % 5 == 0) {
                    cursor.BeginUpdate();
                    cursor.SetString(L"name", std::wstring(280, L'g').c_str());
                    cursor.Commit();
                }
            }
            cursor.Seek(head);
            if (cursor.MoveNext()) cursor.DeleteNode();
        }
    });
    return first;
}

Outcome OpenAndUse(const std::wstring& path) {
    Outcome outcome;
    ObjectPtr<QORDb2> db(new QORDb2());
    // Open either succeeds (status 0) or raises; DbStatusOf turns the raise into its status.
    outcome.open = DbStatusOf([&] { db->Open(path.c_str()); });
    if (outcome.open == 0) {
        outcome.use = UseDatabase(*db);
        DbStatusOf([&] { db->Close(); });
    } else {
        // The damaged file is still open: Reset turns it into a working, empty database.
        EXPECT_TRUE(db->Reset());
        DbNodeCursor cursor(DbAccessReadWrite);
        cursor.Connect(db.Get());
        cursor.BeginInsert(1, true);
        cursor.SetString(L"RootNodeId", L"after reset");
        cursor.Commit();
        cursor.Disconnect();
        db->Close();
        ObjectPtr<QORDb2> again = OpenDb(path);
        DbNodeCursor reader(DbAccessRead);
        reader.Connect(again.Get());
        EXPECT_TRUE(reader.MoveNext());
        std::wstring text;
        reader.ReadString(*reader.Read()->GetField(L"RootNodeId"), text);
        EXPECT_EQ(text, L"after reset");
    }
    return outcome;
}

class CorruptionTest : public ::testing::Test {
protected:
    std::wstring Path() const { return dir_.File(L"damaged.db"); }

    TempDir dir_;
};

// Damage without a new checksum: a flipped byte after the header, a truncation or a bad magic.
// Open reports it, unless the checksum happens to match what is left.
TEST_F(CorruptionTest, SweepOfUnsealedDamage) {
    const Image& image = Populated();
    std::mt19937 rng(20240501);
    for (int i = 0; i < 300; ++i) {
        std::vector<BYTE> bytes = image.bytes;
        // The three kinds of damage take turns: a changed byte after the first 4096, a truncation,
        // and a changed byte within the 10-byte magic.
        const int kind = i % 3;
        if (kind == 0) {
            std::uniform_int_distribution<size_t> where(0x1000, bytes.size() - 1);
            // XOR with 1 to 255 always changes the byte.
            bytes[where(rng)] ^= static_cast<BYTE>(1 + rng() % 255);
        } else if (kind == 1) {
            std::uniform_int_distribution<size_t> length(2, bytes.size() - 1);
            // The truncated length lies between 2 bytes and one byte short of the original.
            bytes.resize(length(rng));
        } else {
            bytes[rng() % 10] ^= static_cast<BYTE>(1 + rng() % 255);
        }
        WriteFileBytes(Path(), bytes);
        // The stored checksum at offset 0xA is only compared when the magic survived and the file
        // is longer than 0x1000. A flip that still happens to match sets no expectation on Open,
        // but OpenAndUse still requires that only DbExceptions are raised.
        const bool magicIntact = bytes.size() >= 10 && memcmp(bytes.data(), image.bytes.data(), 10) == 0;
        const bool checksumIntact =
            magicIntact && bytes.size() > 0x1000 && Dword(bytes, 0xA) == ImageChecksum(bytes);
        SCOPED_TRACE(testing::Message() << "damage " << i << " kind " << kind << " size " << bytes.size());
        const Outcome outcome = OpenAndUse(Path());
        if (!magicIntact) {
            EXPECT_EQ(outcome.open, DbFormatNotRecognised);
        } else if (!checksumIntact) {
            EXPECT_EQ(outcome.open, DbIntegrityCheckFailed);
        }
    }
}

// Damage with a correct checksum: the engine meets the garbage itself. Only DbExceptions.
TEST_F(CorruptionTest, SweepOfSealedDamage) {
    const Image& image = Populated();
    std::mt19937 rng(777);
    // The first region spans exactly the 28 free-list pages (0x1000 + 28 × 0x800 = 0xF000). The
    // second starts at the byte that the next-schema-id case edits and covers the schema table at
    // 0xF800. The fourth covers every byte after the first page.
    const DWORD regions[][2] = {{0x1000, 0xF000}, {0xF000, 0xF921}, {0xF921, 0x11000},
                                {0x1000, static_cast<DWORD>(image.bytes.size())}};
    int opened = 0;
    for (int i = 0; i < 600; ++i) {
        std::vector<BYTE> bytes = image.bytes;
        const auto& region = regions[i % 4];
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int f = 0; f < flips; ++f) {
            std::uniform_int_distribution<DWORD> where(region[0], region[1] - 1);
            bytes[where(rng)] ^= static_cast<BYTE>(1 + rng() % 255);
        }
        // Every fifth iteration also rewrites a node header field: next (0), previous (4), schema
        // id and capacity (from 9), or the first record DWORD (13).
        if (i % 5 == 4) {
            // A node header field replaced by another node's offset or by a random value.
            const DWORD node = image.items[rng() % image.items.size()];
            const DWORD fields[] = {0, 4, 9, 13};
            const DWORD value = rng() % 2 ? image.items[rng() % image.items.size()] : static_cast<DWORD>(rng());
            PutDword(bytes, node + fields[rng() % 4], value);
        }
        // Resealing writes a matching checksum, so Open's checksum test passes and the structural
        // checks themselves must catch the damage.
        SealImage(bytes);
        WriteFileBytes(Path(), bytes);
        SCOPED_TRACE(testing::Message() << "damage " << i);
        const Outcome outcome = OpenAndUse(Path());
        if (outcome.open == 0) ++opened;
    }
    // Most flips in record data leave a database that opens; the test reads those too.
    EXPECT_GT(opened, 0);
}

struct CraftedCase {
    const char* name;
    std::function<void(const Image&, std::vector<BYTE>&)> damage;
    DWORD openStatus;  // expected status of Open; 0 when it opens
    DWORD useStatus;   // expected first status while using the opened file
};

// The cases up to NextSchemaIdBelowAUsedId are expected to be refused by Open. The later ones
// open, and the damage is met while the cursor walks or edits the file.
const CraftedCase kCrafted[] = {
    {"FreeBlockBeyondTheEnd",
     [](const Image&, std::vector<BYTE>& b) { PutDword(b, FirstFreeSlot(b) + 4, 0x7FFFFF00); },
     DbIntegrityCheckFailed, 0},
    {"FreeBlockInTheWrongClass",
     [](const Image&, std::vector<BYTE>& b) {
         const DWORD slot = FirstFreeSlot(b);
         // Multiplying the size by 4 puts the block outside the sizes its class holds.
         PutDword(b, slot + 4, Dword(b, slot + 4) * 4);
     },
     DbIntegrityCheckFailed, 0},
    {"FreeBlockInTheFixedArea",
     [](const Image&, std::vector<BYTE>& b) { PutDword(b, FirstFreeSlot(b), 0x2000); }, DbIntegrityCheckFailed, 0},
    {"OverlappingFreeBlocks",
     [](const Image&, std::vector<BYTE>& b) {
         int sizeClass = 0;
         const DWORD slot = FirstFreeSlot(b, &sizeClass);
         const DWORD page = 0x1000 + (sizeClass - 1) * 0x800;
         DWORD free = page;
         while (Dword(b, free) != 2) free += 8;
         PutDword(b, free, Dword(b, slot) + 1);
         PutDword(b, free + 4, Dword(b, slot + 4));
     },
     DbIntegrityCheckFailed, 0},
    {"FreeListLinkIntoTheFixedArea",
     [](const Image&, std::vector<BYTE>& b) {
         // This is class 5's page (0x1000 + 4 × 0x800 = 0x3000): every slot is set to 1 and the
         // last DWORD points back at the page itself.
         const DWORD page = 0x1000 + 4 * 0x800;
         for (DWORD slot = 0; slot < 255; ++slot) PutDword(b, page + 8 * slot, 1);
         PutDword(b, page + 8 * 255, page);
     },
     DbIntegrityCheckFailed, 0},
    {"EntryAfterTheEndOfTheList",
     [](const Image&, std::vector<BYTE>& b) {
         int sizeClass = 0;
         FirstFreeSlot(b, &sizeClass);
         DWORD end = 0x1000 + (sizeClass - 1) * 0x800;
         while (Dword(b, end) != 2) end += 8;
         // An entry is placed just after the slot whose first DWORD is 2.
         PutDword(b, end + 8, 1);
     },
     DbIntegrityCheckFailed, 0},
    {"SchemaLinkBeyondTheEnd", [](const Image&, std::vector<BYTE>& b) { PutDword(b, 0xF800 + 272, 0x7FFFFFF0); },
     DbIntegrityCheckFailed, 0},
    {"SchemaLinkToItself", [](const Image&, std::vector<BYTE>& b) { PutDword(b, 0xF800 + 272, 0xF800 + 271); },
     DbIntegrityCheckFailed, 0},
    {"SchemaTableCycle", [](const Image&, std::vector<BYTE>& b) { PutDword(b, 0xF800 + 272, 0xF800); },
     DbIntegrityCheckFailed, 0},
    {"UnknownFieldType", [](const Image&, std::vector<BYTE>& b) { b[0xF800 + 131 + 64] = 12; },
     DbIntegrityCheckFailed, 0},
    {"FieldTableNotWholeEntries", [](const Image&, std::vector<BYTE>& b) { b[0xF800 + 129] = 141; },
     DbIntegrityCheckFailed, 0},
    {"NextSchemaIdBelowAUsedId", [](const Image&, std::vector<BYTE>& b) { b[0xF000] = 3; }, DbIntegrityCheckFailed,
     0},
    {"NodeNextBeyondTheEnd",
     [](const Image& image, std::vector<BYTE>& b) { PutDword(b, image.items[10], 0x7FFFFF00); }, 0,
     DbIntegrityCheckFailed},
    {"NodeNextIntoTheFixedArea", [](const Image& image, std::vector<BYTE>& b) { PutDword(b, image.items[3], 0x1234); },
     0, DbIntegrityCheckFailed},
    {"ListLoopsBack",
     [](const Image& image, std::vector<BYTE>& b) { PutDword(b, image.items.back(), image.items.front()); }, 0,
     DbIntegrityCheckFailed},
    {"ClosedRing",
     [](const Image& image, std::vector<BYTE>& b) {
         // Two nodes link to each other in both directions, and the list head is replaced by x.
         // Every back-link check passes (y's previous is x, and x's previous is y), so only the
         // move limit catches the ring.
         const DWORD x = image.items[20];
         const DWORD y = image.items[21];
         PutDword(b, x, y);
         PutDword(b, x + 4, y);
         PutDword(b, y, x);
         PutDword(b, y + 4, x);
         PutDword(b, image.sysroot + 13 + 130, x);
     },
     0, DbIntegrityCheckFailed},
    {"OutOfLineOffsetGarbage",
     [](const Image& image, std::vector<BYTE>& b) { PutDword(b, FirstOutOfLineItem(image) + 13, 5); }, 0,
     DbIntegrityCheckFailed},
    {"OutOfLineCapacityBeyondTheEnd",
     [](const Image& image, std::vector<BYTE>& b) {
         // The out-of-line block's capacity sits in the DWORD just before its data.
         PutDword(b, Dword(b, FirstOutOfLineItem(image) + 13) - 4, 0x40000000);
     },
     0, DbIntegrityCheckFailed},
    {"InlineCapacityBeyondTheEnd",
     [](const Image& image, std::vector<BYTE>& b) { PutDword(b, image.items[0] + 9, 0x7FFFFFF0); }, 0,
     DbIntegrityCheckFailed},
    {"StringCountBeyondTheRecord",
     [](const Image& image, std::vector<BYTE>& b) { PutDword(b, image.items[0] + 13, 0x10000000); }, 0,
     DbIntegrityCheckFailed},
    {"UnknownSchemaInANode", [](const Image& image, std::vector<BYTE>& b) { b[image.items[0] + 8] = 99; }, 0,
     DbSchemaNotFound},
};

TEST_F(CorruptionTest, CraftedStructureWithAValidChecksum) {
    const Image& image = Populated();
    for (const CraftedCase& c : kCrafted) {
        SCOPED_TRACE(c.name);
        std::vector<BYTE> bytes = image.bytes;
        c.damage(image, bytes);
        SealImage(bytes);
        WriteFileBytes(Path(), bytes);
        const Outcome outcome = OpenAndUse(Path());
        EXPECT_EQ(outcome.open, c.openStatus);
        EXPECT_EQ(outcome.use, c.useStatus);
    }
}

TEST_F(CorruptionTest, UndamagedImageOpensAndIsUsable) {
    WriteFileBytes(Path(), Populated().bytes);
    const Outcome outcome = OpenAndUse(Path());
    EXPECT_EQ(outcome.open, 0u);
    EXPECT_EQ(outcome.use, 0u);
    ObjectPtr<QORDb2> db = OpenDb(Path());
    // The populated database defines 3 schemas.
    EXPECT_EQ(db->Schemas().size(), 3u);
}

}  // namespace
}  // namespace QOR40Lib::DB::Testing
