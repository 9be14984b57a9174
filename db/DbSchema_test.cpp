/*
 * Tests schema building, layout and registration against a database file in a fresh temporary
 * folder. Schemas are built in memory and registered with AddSchema, then checked through the same
 * object and again after reopening the file. Some tests read raw file bytes to check the schema
 * table layout. A new file already holds the "__sysroot" schema with id 1, so the first user
 * schema gets id 2 in every test here.
 */
#include "DbTestSupport.h"

namespace QOR40Lib::DB::Testing {
namespace {

class DbSchemaTest : public ::testing::Test {
protected:
    // Each test gets its own folder, so every test can reuse the same file name.
    std::wstring Path() const { return dir_.File(L"schema.db"); }

    TempDir dir_;
};

// The status-0 DbException that f raises with the schema module, or a failure.
template <class F>
std::wstring SchemaErrorOf(F&& f, WORD module = 10) {
    // Any other exception type propagates out of the test. The status and module checks are
    // non-fatal, so the message is still returned for comparison.
    ObjectPtr<DbException> e = CatchDb(f);
    if (!e) return L"<no exception>";
    EXPECT_EQ(e->Status(), 0u);
    EXPECT_EQ(e->Module(), module);
    return e->Message();
}

TEST_F(DbSchemaTest, FixedFieldsGiveAFixedLayout) {
    ObjectPtr<DbSchema> schema(new DbSchema(L"fixed"));
    schema->AddField(L"a", DbFieldType::Int32);
    schema->AddField(L"b", DbFieldType::FixedString, 10);
    schema->AddField(L"c", DbFieldType::Byte);
    const auto check = [](DbSchema& s) {
        EXPECT_TRUE(s.IsFixedLayout());
        // 27 = Int32 4 + Fixed-len String of 10 characters (2 * 10 + 2 = 22) + Byte 1, so the
        // offsets are the running sums 0, 4 and 26.
        EXPECT_EQ(s.FixedRecordSize(), 27u);
        EXPECT_EQ(s.GetField(L"a")->Offset(), 0u);
        EXPECT_EQ(s.GetField(L"b")->Offset(), 4u);
        EXPECT_EQ(s.GetField(L"b")->Size(), 22u);
        EXPECT_EQ(s.GetField(L"c")->Offset(), 26u);
        EXPECT_EQ(s.GetField(2)->Name(), L"c");
    };
    check(*schema);
    ObjectPtr<QORDb2> db = OpenDb(Path());
    DbSchemaField* b = schema->GetField(L"b");
    // AddSchema reads the stored record back into the same field objects, so the layout and
    // earlier pointers must survive it.
    EXPECT_EQ(db->AddSchema(schema.Get()), 2);
    // Pointers from before the registration stay the schema's fields.
    EXPECT_EQ(schema->GetField(L"b"), b);
    check(*schema);
    db->Close();
    // Reopening builds a new schema object from the file's table, and its layout must match the
    // one built in memory.
    db = OpenDb(Path());
    check(*db->FindSchema(2));
}

struct VariableCase {
    const char* name;
    std::vector<DbFieldType> types;
    std::vector<DWORD> offsets;
};

class DbVariableLayoutTest : public ::testing::TestWithParam<VariableCase> {};

// A String anywhere makes the layout variable: the fields up to and including the first
// variable one keep their offsets, all later fields have offset 0.
TEST_P(DbVariableLayoutTest, OffsetsAndSize) {
    const VariableCase& c = GetParam();
    ObjectPtr<DbSchema> schema(new DbSchema(L"v"));
    for (size_t i = 0; i < c.types.size(); ++i) {
        const DbFieldType type = c.types[i];
        // Fields are named a, b, c and so on. Types without a fixed size get length 8, so a String
        // here declares 16 bytes.
        schema->AddField(std::wstring(1, static_cast<wchar_t>(L'a' + i)), type,
                         FieldTypeFixedSize(type) ? std::nullopt : std::optional<DWORD>(8));
    }
    EXPECT_FALSE(schema->IsFixedLayout());
    EXPECT_EQ(schema->FixedRecordSize(), 0u);
    for (size_t i = 0; i < c.types.size(); ++i) EXPECT_EQ(schema->GetField(static_cast<int>(i))->Offset(), c.offsets[i]) << i;
}

// In StringMiddle the Int32 is at 0 and the String at 4, and the Int64 after the first variable
// field gets 0. FloatMiddle shows that a Float also ends the fixed layout, although
// SizesOfTheFieldTypes checks that it is not flagged variable.
INSTANTIATE_TEST_SUITE_P(
    Layouts, DbVariableLayoutTest,
    ::testing::Values(VariableCase{"StringFirst", {DbFieldType::String, DbFieldType::Int32}, {0, 0}},
                      VariableCase{"StringMiddle", {DbFieldType::Int32, DbFieldType::String, DbFieldType::Int64}, {0, 4, 0}},
                      VariableCase{"StringLast", {DbFieldType::Byte, DbFieldType::Ptd, DbFieldType::String}, {0, 1, 5}},
                      VariableCase{"FloatMiddle", {DbFieldType::Int32, DbFieldType::Float, DbFieldType::Int32}, {0, 4, 0}}),
    [](const ::testing::TestParamInfo<VariableCase>& p) { return std::string(p.param.name); });

TEST_F(DbSchemaTest, FieldNameOf32CharactersIsStoredWithoutTerminator) {
    const std::wstring name32(32, L'n');
    ObjectPtr<DbSchema> schema(new DbSchema(L"names"));
    schema->AddField(name32, DbFieldType::Int32);
    EXPECT_EQ(SchemaErrorOf([&] { schema->AddField(std::wstring(33, L'm'), DbFieldType::Int32); }),
              L"区段名称超过最大长度: 32");
    EXPECT_EQ(schema->FieldCount(), 1);
    {
        ObjectPtr<QORDb2> db = OpenDb(Path());
        db->AddSchema(schema.Get());
    }
    const std::vector<BYTE> f = ReadFileBytes(Path());
    // The record of schema 2 sits in the first block of the file's free space.
    const DWORD field = 0xF921 + 131;
    // Each name entry is 64 bytes of UTF-16, and only the low byte of each 'n' is checked. With 32
    // characters all 64 bytes are used, so byte 64 is already the type's low byte, 2 for Int32.
    for (int i = 0; i < 32; ++i) ASSERT_EQ(f[field + 2 * i], 'n') << i;
    EXPECT_EQ(f[field + 64], 2);
    ObjectPtr<QORDb2> db = OpenDb(Path());
    // The unterminated name still reads back at its full 32 characters.
    EXPECT_EQ(db->FindSchema(2)->GetField(0)->Name(), name32);
}

TEST_F(DbSchemaTest, AddFieldRefusals) {
    ObjectPtr<DbSchema> schema(new DbSchema(L"r"));
    schema->AddField(L"a", DbFieldType::Int32);
    EXPECT_EQ(SchemaErrorOf([&] { schema->AddField(L"a", DbFieldType::Byte); }), L"区段已存在: a");
    EXPECT_EQ(SchemaErrorOf([&] { schema->AddField(L"s", DbFieldType::String); }), L"区段长度要求: s");
    EXPECT_EQ(SchemaErrorOf([&] { schema->AddField(L"f", DbFieldType::Float); }), L"区段长度要求: f");
    EXPECT_EQ(SchemaErrorOf([&] { schema->GetField(L"zz"); }), L"DbSchema.GetField: Field not found: zz");
    // Index lookups raise with module 0 instead of 10, both for an index past the end and for a
    // negative index.
    EXPECT_EQ(SchemaErrorOf([&] { schema->GetField(1); }, 0), L"DbSchema.GetField: index out of range");
    EXPECT_EQ(SchemaErrorOf([&] { schema->GetField(-1); }, 0), L"DbSchema.GetField: index out of range");
    EXPECT_EQ(schema->FieldCount(), 1);

    ObjectPtr<QORDb2> db = OpenDb(Path());
    // Registration makes the schema read-only, so later field or description changes are refused.
    db->AddSchema(schema.Get());
    EXPECT_TRUE(schema->IsReadOnly());
    EXPECT_EQ(SchemaErrorOf([&] { schema->AddField(L"b", DbFieldType::Int32); }), L"图表为只读");
    EXPECT_EQ(SchemaErrorOf([&] { schema->SetDescription(L"x"); }), L"图表为只读");
}

TEST_F(DbSchemaTest, SizesOfTheFieldTypes) {
    ObjectPtr<DbSchema> schema(new DbSchema(L"sizes"));
    // Each case gives the type, the length passed to AddField, the expected stored size and the
    // expected variable flag. Fixed-len String 64 gives 2 * 64 + 2 = 130, String 128 gives 2 * 128
    // = 256, and UTF8String 100 stays 100.
    const std::tuple<DbFieldType, std::optional<DWORD>, DWORD, bool> cases[] = {
        {DbFieldType::Byte, std::nullopt, 1, false},       {DbFieldType::Int32, std::nullopt, 4, false},
        {DbFieldType::Int64, std::nullopt, 8, false},      {DbFieldType::FileTime, std::nullopt, 8, false},
        {DbFieldType::Float, 6, 6, false},                 {DbFieldType::Ptd, std::nullopt, 4, false},
        {DbFieldType::FixedString, 64, 130, false},        {DbFieldType::String, 128, 256, true},
        {DbFieldType::Utf8String, 100, 100, false}};
    int i = 0;
    for (const auto& [type, length, size, variable] : cases) {
        // Fields are named a to i in case order, so g is the Fixed-len String and i the
        // UTF8String.
        DbSchemaField* field = schema->AddField(std::wstring(1, static_cast<wchar_t>(L'a' + i++)), type, length);
        EXPECT_EQ(field->Size(), size) << FieldTypeName(type);
        EXPECT_EQ(field->IsVariable(), variable) << FieldTypeName(type);
    }
    EXPECT_EQ(schema->GetField(L"a")->Text().find(L"DbSchemaField[0x"), 0u);
    EXPECT_NE(schema->GetField(L"g")->Text().find(L"] g, type=7, len=130"), std::wstring::npos);
    // UTF8String fields become variable once the schema is read back from the file.
    ObjectPtr<QORDb2> db = OpenDb(Path());
    db->AddSchema(schema.Get());
    EXPECT_TRUE(schema->GetField(L"i")->IsVariable());
    // The text shows the id that registration assigned.
    EXPECT_NE(schema->Text().find(L"], id=2, description=sizes"), std::wstring::npos);
}

TEST_F(DbSchemaTest, RecordSizeLimit) {
    ObjectPtr<DbSchema> schema(new DbSchema(L"wide"));
    // 934 one-byte fields give 70 * 934 = 65380 bytes of field entries, within 65404. A 935th
    // field gives 65450, which is over the limit.
    for (int i = 0; i < 934; ++i) schema->AddField(System::Format(L"f%d", i), DbFieldType::Byte);
    EXPECT_EQ(schema->RecordSize(), 131u + 70 * 934);
    schema->AddField(L"last", DbFieldType::Byte);
    // AddField accepts the 935th field, and only RecordSize refuses it.
    EXPECT_EQ(SchemaErrorOf([&] { schema->RecordSize(); }), L"图表记录超过最大大小: 65404");
    ObjectPtr<QORDb2> db = OpenDb(Path());
    const DWORD end = db->End();
    // The failed registration takes neither space nor an id: the file end and the next id are
    // unchanged.
    EXPECT_EQ(SchemaErrorOf([&] { db->AddSchema(schema.Get()); }), L"图表记录超过最大大小: 65404");
    EXPECT_EQ(db->End(), end);
    EXPECT_EQ(db->NextSchemaId(), 2);
}

TEST_F(DbSchemaTest, LongDescriptionIsRefusedBeforeAnythingIsWritten) {
    ObjectPtr<DbSchema> schema(new DbSchema(std::wstring(65, L'd')));
    schema->AddField(L"a", DbFieldType::Int32);
    ObjectPtr<QORDb2> db = OpenDb(Path());
    const DWORD end = db->End();
    // The description length is checked at registration, not in the constructor, and the refusal
    // consumes neither space nor an id.
    EXPECT_EQ(SchemaErrorOf([&] { db->AddSchema(schema.Get()); }), L"描述超过最大长度: 64");
    EXPECT_EQ(db->End(), end);
    EXPECT_EQ(db->NextSchemaId(), 2);
    EXPECT_EQ(db->Schemas().size(), 1u);
    schema->SetDescription(std::wstring(64, L'd'));
    // The failed attempt left the schema writable, so it can be corrected and registered, still
    // with id 2.
    EXPECT_EQ(db->AddSchema(schema.Get()), 2);
}

TEST_F(DbSchemaTest, FirstUserSchemaGetsId2AndTheEndMarkerBecomesALink) {
    ObjectPtr<DbSchema> schema(new DbSchema(L"user"));
    schema->AddField(L"s", DbFieldType::String, 10);
    {
        ObjectPtr<QORDb2> db = OpenDb(Path());
        EXPECT_EQ(db->AddSchema(schema.Get()), 2);
        EXPECT_EQ(schema->Id(), 2);
        EXPECT_EQ(db->NextSchemaId(), 3);
        EXPECT_EQ(db->FindSchema(2), schema.Get());
        ASSERT_EQ(db->Schemas().size(), 2u);
    }
    const std::vector<BYTE> f = ReadFileBytes(Path());
    // The byte at 0xF000 is expected to equal the next id, 3.
    EXPECT_EQ(f[0xF000], 3);
    // The __sysroot record takes 271 = 131 + 70 * 2 bytes from 0xF800. Its former end marker at
    // +271 is now a link: 255 followed by the 32-bit offset of the new block.
    EXPECT_EQ(f[0xF800 + 271], 255);
    const DWORD block = Dword(f, 0xF800 + 272);
    EXPECT_EQ(block, 0xF921u);
    EXPECT_EQ(f[block], 2);
    // A fresh 5-byte end marker follows the new record, so it too can later become a link.
    const DWORD terminator = block + schema->RecordSize();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(f[terminator + i], 0);
    ObjectPtr<QORDb2> db = OpenDb(Path());
    ASSERT_EQ(db->Schemas().size(), 2u);
    EXPECT_EQ(db->Schemas()[1]->Description(), L"user");
    EXPECT_TRUE(db->Schemas()[1]->IsReadOnly());
    // The String of length 10 reads back with its declared size, 2 * 10 = 20.
    EXPECT_EQ(db->Schemas()[1]->GetField(L"s")->Size(), 20u);
}

TEST_F(DbSchemaTest, TableThatStartsWithALinkIsFollowed) {
    {
        ObjectPtr<QORDb2> db = OpenDb(Path());
        // 276 bytes = the 271-byte __sysroot record plus its 5-byte end marker. The table is
        // copied to a new block, and 0xF800 is overwritten by a link to that block.
        const std::vector<BYTE> table = ReadDb(*db, 0xF800, 276);
        const DWORD moved = db->db_alloc(276);
        db->ActiveStream()->SeekFromStart(moved);
        db->ActiveStream()->Write(table.data(), table.size());
        // The link is byte 255 followed by the block offset, copied in native byte order.
        BYTE link[5] = {255};
        memcpy(link + 1, &moved, 4);
        db->ActiveStream()->SeekFromStart(0xF800);
        db->ActiveStream()->Write(link, 5);
    }
    ObjectPtr<QORDb2> db = OpenDb(Path());
    ASSERT_EQ(db->Schemas().size(), 1u);
    EXPECT_EQ(db->FindSchema(1)->Description(), L"__sysroot");
    ObjectPtr<DbSchema> schema(new DbSchema(L"after"));
    schema->AddField(L"x", DbFieldType::Int32);
    // The new schema is added at the moved end marker, and reopening must find both schemas
    // through the link.
    EXPECT_EQ(db->AddSchema(schema.Get()), 2);
    db->Close();
    db = OpenDb(Path());
    EXPECT_EQ(db->Schemas().size(), 2u);
}

TEST_F(DbSchemaTest, SchemaIdsRunOutAt254) {
    ObjectPtr<QORDb2> db = OpenDb(Path());
    // Ids 2 to 254 are given out in order. Bytes 0 and 255 are the table's end and link markers,
    // so 254 is the last id.
    for (int id = 2; id <= 254; ++id) {
        ObjectPtr<DbSchema> schema(new DbSchema(System::Format(L"s%d", id)));
        schema->AddField(L"x", DbFieldType::Byte);
        ASSERT_EQ(db->AddSchema(schema.Get()), id);
    }
    ObjectPtr<DbSchema> last(new DbSchema(L"none"));
    const DWORD end = db->End();
    ObjectPtr<DbException> e = CatchDb([&] { db->AddSchema(last.Get()); });
    ASSERT_TRUE(e);
    // Unlike the schema errors, this one has its own status and module 1, and the file end shows
    // nothing was allocated.
    EXPECT_EQ(e->Status(), DbSchemaIdsExhausted);
    EXPECT_EQ(e->Message(), L"图表 id 名称空间已满");
    EXPECT_EQ(e->Module(), 1);
    EXPECT_EQ(db->End(), end);
    db->Close();
    db = OpenDb(Path());
    // 254 schemas are __sysroot plus the 253 added, and the next id stays 255 after reopening.
    EXPECT_EQ(db->Schemas().size(), 254u);
    EXPECT_EQ(db->NextSchemaId(), 255);
    EXPECT_EQ(db->FindSchema(254)->Description(), L"s254");
}

}  // namespace
}  // namespace QOR40Lib::DB::Testing
