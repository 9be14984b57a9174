/*
 * Compiles a restricted ECMAScript-style expression into a small step program and runs it over a
 * stored name without backtracking. RegexCompiler parses the text by recursive descent
 * (alternation, concatenation, then atom plus quantifier) into a Node tree, writing bit-set
 * classes straight into the NameRegex it fills. It then emits the tree as steps ending in OpMatch
 * and records the longest top-level literal run. NameRegex::Compile turns a thrown RegexError into
 * the error text, computes which units can start a match and sizes the work lists. Matches
 * advances a list of live step indexes one unit at a time, with AddThread expanding jumps, splits
 * and assertions under a generation stamp.
 */
#include "NameRegex.h"

#include "NameListCase.h"

#include "UpperCase.h"

#include <algorithm>
#include <utility>

namespace QOR40Lib::Search {

namespace {

using System::UpperCaseTable;

// Error texts; Compile copies the one carried by the thrown RegexError into its error argument.
constexpr wchar_t kMissingParen[] = L"缺少右圆括号";
constexpr wchar_t kUnmatchedParen[] = L"多余的右圆括号";
constexpr wchar_t kMissingBracket[] = L"缺少右方括号";
constexpr wchar_t kBadRange[] = L"字符范围无效";
constexpr wchar_t kNothingToRepeat[] = L"重复符号前没有可重复的内容";
constexpr wchar_t kBadCount[] = L"重复次数无效";
constexpr wchar_t kBadEscape[] = L"无效的转义";
constexpr wchar_t kTrailingBackslash[] = L"末尾的反斜杠没有可转义的字符";
constexpr wchar_t kBackReference[] = L"不支持反向引用";
constexpr wchar_t kLookahead[] = L"不支持先行断言";
constexpr wchar_t kBadGroup[] = L"无效的分组";
constexpr wchar_t kTooComplex[] = L"表达式过于复杂";

// Upper bound for any number inside braces. ParseNumber refuses a value as soon as it exceeds
// this, so the int never overflows.
constexpr int kMaxCount = 1000;
// Marks a Repeat whose upper count is open, as written by "*", "+" and "{n,}".
constexpr int kUnbounded = -1;

// What parsing stops at: the text of the error.
struct RegexError {
    const wchar_t* text;
};

bool IsWordUnit(wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || c == L'_';
}

bool IsSpaceUnit(wchar_t c) {
    return (c >= 9 && c <= 13) || c == 0x20 || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) ||
           c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000 || c == 0xfeff;
}

bool IsLineTerminator(wchar_t c) { return c == L'\n' || c == L'\r' || c == 0x2028 || c == 0x2029; }

int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

using Bits = std::vector<uint64_t>;

// Sets the bit of the upper-case image of c. A class has 1024 words of 64 bits, so unit 0x41 lands
// in word 65 >> 6 = 1, bit 65 & 63 = 1.
void SetImage(Bits& bits, wchar_t c) {
    const wchar_t upper = UpperCaseTable::Map(c);
    bits[upper >> 6] |= uint64_t{1} << (upper & 63);
}

// Callers pass a unit already mapped through the UpperCaseTable, so it meets the images SetImage
// stored.
bool TestBit(const Bits& bits, wchar_t c) { return (bits[c >> 6] >> (c & 63)) & 1; }

enum class Builtin { None, Digit, Word, Space };

bool InBuiltin(Builtin which, wchar_t c) {
    switch (which) {
        case Builtin::Digit: return c >= L'0' && c <= L'9';
        case Builtin::Word: return IsWordUnit(c);
        case Builtin::Space: return IsSpaceUnit(c);
        default: return false;
    }
}

// Walks all 65536 units and sets the image of each unit that is in the builtin set, or, when
// negated, each unit that is not. Images of several units may share one bit.
void AddBuiltin(Bits& bits, Builtin which, bool negated) {
    for (unsigned c = 0; c <= 0xffff; ++c) {
        if (InBuiltin(which, static_cast<wchar_t>(c)) != negated) SetImage(bits, static_cast<wchar_t>(c));
    }
}

struct Node {
    // Concat and Alternation hold their parts in children, and Repeat holds exactly one child. cls
    // indexes classes_ in the NameRegex being filled.
    enum Kind { Empty, Unit, Any, Class, Begin, End, WordEdge, NotWordEdge, Concat, Alternation, Repeat } kind = Empty;
    wchar_t unit = 0;      // Unit: as written
    uint32_t cls = 0;      // Class
    bool negated = false;  // Class
    int min = 0;           // Repeat
    int max = 0;           // Repeat; kUnbounded
    std::vector<Node> children;
};

// An escape read after "\": a unit, a class of units, or (outside classes) an assertion.
struct Escape {
    wchar_t unit = 0;
    Builtin builtin = Builtin::None;
    bool negated = false;
    // Node::Empty here means the escape is not an assertion.
    Node::Kind assertion = Node::Empty;
};

}  // namespace

// Parses an expression into a tree and writes the tree out as the program.
class RegexCompiler {
public:
    // The text and out are only referenced. Classes are appended to out while parsing, so out must
    // outlive the compiler.
    RegexCompiler(std::wstring_view pattern, NameRegex& out) : text_(pattern), out_(out) {}

    void Compile() {
        // Parsing stops at a ")" it cannot close, so leftover text means an unmatched closing
        // parenthesis; for example, "a)b" stops with ")b" unread.
        Node root = ParseAlternation();
        if (at_ < text_.size()) throw RegexError{kUnmatchedParen};
        Emit(root);
        Push({NameRegex::OpMatch});
        // Set last, after every Push has succeeded, so a refused expression leaves literal_ as
        // Compile cleared it.
        out_.literal_ = RequiredLiteral(root);
    }

private:
    bool AtEnd() const { return at_ >= text_.size(); }
    wchar_t Peek() const { return text_[at_]; }

    // A single branch is returned as it is. Otherwise every branch becomes a child, including an
    // empty one as in "a|".
    Node ParseAlternation() {
        Node first = ParseConcatenation();
        if (AtEnd() || Peek() != L'|') return first;
        Node alternation;
        alternation.kind = Node::Alternation;
        alternation.children.push_back(std::move(first));
        while (!AtEnd() && Peek() == L'|') {
            ++at_;
            alternation.children.push_back(ParseConcatenation());
        }
        return alternation;
    }

    // Stops at "|" or ")" for the caller. An empty sequence stays an empty Concat, which emits
    // nothing and so matches at every position.
    Node ParseConcatenation() {
        Node concatenation;
        concatenation.kind = Node::Concat;
        while (!AtEnd() && Peek() != L'|' && Peek() != L')') {
            Node atom = ParseAtom();
            ParseQuantifier(atom);
            concatenation.children.push_back(std::move(atom));
        }
        // A one-part sequence is unwrapped, so "(c)" yields a bare Unit that RequiredLiteral sees
        // at the top level.
        if (concatenation.children.size() == 1) return std::move(concatenation.children.front());
        return concatenation;
    }

    Node ParseAtom() {
        // Callers reach this only when not at the end, so the read is in range.
        const wchar_t c = text_[at_++];
        Node node;
        switch (c) {
            case L'(': {
                // "(?:" is a plain group. "(?=" and "(?!" are refused as lookaheads, and any other
                // "(?" is refused as a bad group.
                if (!AtEnd() && Peek() == L'?') {
                    ++at_;
                    if (AtEnd()) throw RegexError{kBadGroup};
                    const wchar_t kind = text_[at_++];
                    if (kind == L'=' || kind == L'!') throw RegexError{kLookahead};
                    if (kind != L':') throw RegexError{kBadGroup};
                }
                node = ParseAlternation();
                if (AtEnd() || Peek() != L')') throw RegexError{kMissingParen};
                ++at_;
                return node;
            }
            case L'*':
            case L'+':
            case L'?':
            case L'{':
                // A quantifier here has no atom before it, as at the start of the text or right
                // after "(" or "|".
                throw RegexError{kNothingToRepeat};
            case L'[':
                return ParseClass();
            case L'.':
                node.kind = Node::Any;
                return node;
            case L'^':
                node.kind = Node::Begin;
                return node;
            case L'$':
                node.kind = Node::End;
                return node;
            case L'\\': {
                const Escape e = ParseEscape(false);
                if (e.assertion != Node::Empty) {
                    node.kind = e.assertion;
                } else if (e.builtin != Builtin::None) {
                    node.kind = Node::Class;
                    // An escape such as \D outside brackets fills the class with the positive set.
                    // The negation stays on the step and inverts the bit test at match time.
                    node.cls = NewClass();
                    AddBuiltin(out_.classes_[node.cls], e.builtin, false);
                    node.negated = e.negated;
                } else {
                    node.kind = Node::Unit;
                    node.unit = e.unit;
                }
                return node;
            }
            // Every other unit is a literal, including "]" and "}"; ")" never gets here because
            // ParseConcatenation stops at it.
            default:
                node.kind = Node::Unit;
                node.unit = c;
                return node;
        }
    }

    void ParseQuantifier(Node& atom) {
        if (AtEnd()) return;
        int min = 0;
        int max = 0;
        switch (Peek()) {
            case L'*': min = 0; max = kUnbounded; ++at_; break;
            case L'+': min = 1; max = kUnbounded; ++at_; break;
            case L'?': min = 0; max = 1; ++at_; break;
            case L'{': ParseCount(min, max); break;
            default: return;
        }
        // Anchors and word-boundary assertions cannot be repeated, so "^*" is refused.
        if (atom.kind == Node::Begin || atom.kind == Node::End || atom.kind == Node::WordEdge ||
            atom.kind == Node::NotWordEdge)
            throw RegexError{kNothingToRepeat};
        if (!AtEnd() && Peek() == L'?') ++at_;
        if (!AtEnd() && (Peek() == L'*' || Peek() == L'+' || Peek() == L'?' || Peek() == L'{'))
            throw RegexError{kNothingToRepeat};
        Node repeat;
        repeat.kind = Node::Repeat;
        repeat.min = min;
        repeat.max = max;
        repeat.children.push_back(std::move(atom));
        // The atom is replaced in place by its wrapper, so the caller pushes the Repeat.
        atom = std::move(repeat);
    }

    // "{n}", "{n,}" or "{n,m}" with n <= m <= kMaxCount.
    void ParseCount(int& min, int& max) {
        // Skips "{". "{,3}" is refused because ParseNumber needs at least one digit, and "{3,2}"
        // fails the order check below.
        ++at_;
        min = ParseNumber();
        max = min;
        if (!AtEnd() && Peek() == L',') {
            ++at_;
            max = !AtEnd() && Peek() == L'}' ? kUnbounded : ParseNumber();
        }
        if (AtEnd() || Peek() != L'}' || (max != kUnbounded && max < min)) throw RegexError{kBadCount};
        ++at_;
    }

    int ParseNumber() {
        int value = 0;
        const size_t start = at_;
        while (!AtEnd() && Peek() >= L'0' && Peek() <= L'9') {
            value = value * 10 + (Peek() - L'0');
            if (value > kMaxCount) throw RegexError{kBadCount};
            ++at_;
        }
        if (at_ == start) throw RegexError{kBadCount};
        return value;
    }

    // Inside a class "\b" is the backspace unit and "\B" is refused; outside a class both are
    // word-boundary assertions.
    Escape ParseEscape(bool inClass) {
        if (AtEnd()) throw RegexError{kTrailingBackslash};
        const wchar_t c = text_[at_++];
        Escape e;
        switch (c) {
            case L'd': e.builtin = Builtin::Digit; return e;
            case L'D': e.builtin = Builtin::Digit; e.negated = true; return e;
            case L'w': e.builtin = Builtin::Word; return e;
            case L'W': e.builtin = Builtin::Word; e.negated = true; return e;
            case L's': e.builtin = Builtin::Space; return e;
            case L'S': e.builtin = Builtin::Space; e.negated = true; return e;
            case L'b':
                if (inClass) {
                    e.unit = 8;
                } else {
                    e.assertion = Node::WordEdge;
                }
                return e;
            case L'B':
                if (inClass) throw RegexError{kBadEscape};
                e.assertion = Node::NotWordEdge;
                return e;
            case L't': e.unit = L'\t'; return e;
            case L'n': e.unit = L'\n'; return e;
            case L'v': e.unit = L'\v'; return e;
            case L'f': e.unit = L'\f'; return e;
            case L'r': e.unit = L'\r'; return e;
            case L'0':
                // "\0" is the null unit only when no digit follows it; "\01" is refused as a
                // back-reference.
                if (!AtEnd() && Peek() >= L'0' && Peek() <= L'9') throw RegexError{kBackReference};
                e.unit = 0;
                return e;
            case L'x': e.unit = ParseHex(2); return e;
            case L'u': e.unit = ParseHex(4); return e;
            case L'c':
                if (AtEnd() || !((Peek() >= L'A' && Peek() <= L'Z') || (Peek() >= L'a' && Peek() <= L'z')))
                    throw RegexError{kBadEscape};
                // Keeps the low five bits: "\cJ" gives 74 % 32 = 10, a line feed, and "\cj" gives
                // 106 % 32 = 10 as well.
                e.unit = static_cast<wchar_t>(text_[at_++] % 32);
                return e;
            default:
                break;
        }
        // Any other digit or letter is refused. Every remaining unit, such as "\." or "\\", stands
        // for itself.
        if (c >= L'1' && c <= L'9') throw RegexError{kBackReference};
        if ((c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z')) throw RegexError{kBadEscape};
        e.unit = c;
        return e;
    }

    wchar_t ParseHex(int digits) {
        unsigned value = 0;
        for (int i = 0; i < digits; ++i) {
            const int v = AtEnd() ? -1 : HexValue(Peek());
            if (v < 0) throw RegexError{kBadEscape};
            value = value * 16 + static_cast<unsigned>(v);
            ++at_;
        }
        return static_cast<wchar_t>(value);
    }

    // After "[": members up to the closing "]".
    Node ParseClass() {
        Node node;
        node.kind = Node::Class;
        node.cls = NewClass();
        // A leading "^" negates the class. The negation is kept on the step and is not applied to
        // the bits.
        if (!AtEnd() && Peek() == L'^') {
            node.negated = true;
            ++at_;
        }
        Bits& bits = out_.classes_[node.cls];
        for (;;) {
            if (AtEnd()) throw RegexError{kMissingBracket};
            // A "]" right after "[" or "[^" closes the class at once, leaving it empty.
            if (Peek() == L']') {
                ++at_;
                return node;
            }
            const Escape low = ClassMember();
            // A "-" starts a range only when a member other than "]" follows it; in "[a-]" the
            // dash is read as the next plain member.
            const bool range = at_ + 1 < text_.size() && Peek() == L'-' && text_[at_ + 1] != L']';
            if (!range) {
                if (low.builtin != Builtin::None) {
                    AddBuiltin(bits, low.builtin, low.negated);
                } else {
                    SetImage(bits, low.unit);
                }
                continue;
            }
            ++at_;
            const Escape high = ClassMember();
            // The range is taken over units as written, and each unit is then mapped, so "[a-c]"
            // sets the bits of A, B and C. "\d-x" and "z-a" are refused.
            if (low.builtin != Builtin::None || high.builtin != Builtin::None || high.unit < low.unit)
                throw RegexError{kBadRange};
            for (unsigned c = low.unit; c <= high.unit; ++c) SetImage(bits, static_cast<wchar_t>(c));
        }
    }

    Escape ClassMember() {
        const wchar_t c = text_[at_++];
        if (c == L'\\') return ParseEscape(true);
        Escape e;
        e.unit = c;
        return e;
    }

    uint32_t NewClass() {
        // Each class is a 1024-word bit set over every 16-bit unit; its index is what Class steps
        // carry in x.
        out_.classes_.emplace_back(65536 / 64, 0);
        return static_cast<uint32_t>(out_.classes_.size() - 1);
    }

    uint32_t Push(NameRegex::Step step) {
        // Caps the program at kMaxProgram steps. Written-out counts such as "a{1000}b{1000}" need
        // 2001 steps with Match and are refused while emitting.
        if (out_.program_.size() >= NameRegex::kMaxProgram) throw RegexError{kTooComplex};
        out_.program_.push_back(step);
        return static_cast<uint32_t>(out_.program_.size() - 1);
    }
    // The index the next pushed step will get, used to patch targets that point forward.
    uint32_t Here() const { return static_cast<uint32_t>(out_.program_.size()); }

    void Emit(const Node& node) {
        switch (node.kind) {
            case Node::Empty: return;
            case Node::Unit: {
                NameRegex::Step s{NameRegex::OpUnit};
                // Units are stored upper-cased so that Matches can compare them directly with the
                // mapped unit of the name.
                s.unit = UpperCaseTable::Map(node.unit);
                Push(s);
                return;
            }
            case Node::Any: Push({NameRegex::OpAny}); return;
            case Node::Class: {
                NameRegex::Step s{NameRegex::OpClass};
                s.x = node.cls;
                s.negated = node.negated;
                Push(s);
                return;
            }
            case Node::Begin: Push({NameRegex::OpBegin}); return;
            case Node::End: Push({NameRegex::OpEnd}); return;
            case Node::WordEdge: Push({NameRegex::OpWordEdge}); return;
            case Node::NotWordEdge: Push({NameRegex::OpNotWordEdge}); return;
            case Node::Concat:
                for (const Node& child : node.children) Emit(child);
                return;
            // For "a|b|c" this emits split, a, jump, split, b, jump, c. Each split's second target
            // is the next split or c, and every jump is then pointed past c.
            case Node::Alternation: {
                std::vector<uint32_t> jumps;
                for (size_t i = 0; i + 1 < node.children.size(); ++i) {
                    const uint32_t split = Push({NameRegex::OpSplit});
                    out_.program_[split].x = Here();
                    Emit(node.children[i]);
                    jumps.push_back(Push({NameRegex::OpJump}));
                    out_.program_[split].y = Here();
                }
                Emit(node.children.back());
                for (uint32_t jump : jumps) out_.program_[jump].x = Here();
                return;
            }
            // Writes the child min times. An open maximum then adds a split that loops back
            // through one more copy, so "a+" becomes "a split a jump". A bounded maximum adds one
            // optional copy per extra count, so "a{1,3}" becomes "a split a split a".
            case Node::Repeat: {
                const Node& child = node.children.front();
                for (int i = 0; i < node.min; ++i) Emit(child);
                if (node.max == kUnbounded) {
                    const uint32_t split = Push({NameRegex::OpSplit});
                    out_.program_[split].x = Here();
                    Emit(child);
                    NameRegex::Step back{NameRegex::OpJump};
                    back.x = split;
                    Push(back);
                    out_.program_[split].y = Here();
                    return;
                }
                std::vector<uint32_t> splits;
                for (int i = node.min; i < node.max; ++i) {
                    const uint32_t split = Push({NameRegex::OpSplit});
                    out_.program_[split].x = Here();
                    splits.push_back(split);
                    Emit(child);
                }
                // Every optional copy skips to the same end, so "a{0,2}" also matches a single "a"
                // or nothing.
                for (uint32_t split : splits) out_.program_[split].y = Here();
                return;
            }
        }
    }

    // The longest run of plain units among the parts of the top-level sequence.
    static std::wstring RequiredLiteral(const Node& root) {
        std::wstring best;
        std::wstring run;
        auto consider = [&] {
            if (run.size() > best.size()) best = run;
            run.clear();
        };
        auto visit = [&](const Node& part) {
            // Only Unit parts extend the run. Any other part, and the units *, ?, | and the null
            // unit, end it, so "ab\*cd" gives "AB" because a tie keeps the earlier run.
            const wchar_t upper = part.kind == Node::Unit ? UpperCaseTable::Map(part.unit) : L'\0';
            if (part.kind != Node::Unit || upper == L'*' || upper == L'?' || upper == L'|' || upper == L'\0') {
                consider();
                return;
            }
            run += upper;
        };
        // Only the top-level sequence is walked. A root that is an Alternation or a Repeat yields
        // an empty literal.
        if (root.kind == Node::Concat) {
            for (const Node& part : root.children) visit(part);
        } else {
            visit(root);
        }
        consider();
        return best;
    }

    std::wstring_view text_;
    size_t at_ = 0;
    NameRegex& out_;
};

bool NameRegex::Compile(std::wstring_view pattern, std::wstring& error) {
    // The old program is dropped before parsing, since the compiler appends to program_ and
    // classes_.
    program_.clear();
    classes_.clear();
    literal_.clear();
    try {
        RegexCompiler(pattern, *this).Compile();
    } catch (const RegexError& e) {
        error = e.text;
        // A failure leaves an empty program. literal_ is set only after a successful emit, so it
        // stays cleared.
        program_.clear();
        classes_.clear();
        return false;
    }
    // Runs only after a successful compile, when step 0 exists because Match is always pushed
    // last.
    FindFirstUnits();
    current_.reserve(program_.size());
    next_.reserve(program_.size());
    stack_.reserve(program_.size());
    // Stamps and generation_ both start at zero, so the first generation handed out is 1 and no
    // stale stamp can equal it.
    seen_.assign(program_.size(), 0);
    generation_ = 0;
    return true;
}

// Collects into first_ every upper-case unit that can be the first unit consumed, following jumps,
// splits and "^" from step 0; "(ab|cd)" gives A and C. Any step it cannot summarize clears first_,
// which lets every position start.
void NameRegex::FindFirstUnits() {
    first_.assign(65536 / 64, 0);
    std::vector<bool> seen(program_.size(), false);
    std::vector<uint32_t> stack{0};
    while (!stack.empty()) {
        const uint32_t p = stack.back();
        stack.pop_back();
        if (seen[p]) continue;
        seen[p] = true;
        const Step& s = program_[p];
        switch (s.op) {
            case OpJump: stack.push_back(s.x); break;
            case OpSplit:
                stack.push_back(s.x);
                stack.push_back(s.y);
                break;
            case OpBegin: stack.push_back(p + 1); break;
            case OpUnit: first_[s.unit >> 6] |= uint64_t{1} << (s.unit & 63); break;
            case OpClass:
                // A negated class covers nearly every unit, so no filter is kept.
                if (s.negated) {
                    first_.clear();
                    return;
                }
                for (size_t i = 0; i < first_.size(); ++i) first_[i] |= classes_[s.x][i];
                break;
            default:
                // Any unit, an assertion that looks at the units, or an empty match.
                first_.clear();
                return;
        }
    }
}

// Adds the thread at pc to list, following jumps, splits and assertions at position at; true
// when it reaches the end of the program (a match).
bool NameRegex::AddThread(std::vector<uint32_t>& list, std::vector<uint32_t>& seen, uint32_t generation, uint32_t pc,
                          const void* name, size_t count, size_t at) const {
    // Word tests use the mapped unit, and a position at or past the end counts as a non-word unit.
    auto wordAt = [&](size_t i) { return i < count && IsWordUnit(UpperCaseTable::Map(StoredUnit(name, i))); };
    stack_.clear();
    stack_.push_back(pc);
    while (!stack_.empty()) {
        const uint32_t p = stack_.back();
        stack_.pop_back();
        // Each step is entered at most once per generation. This keeps the work at one position
        // within the program size.
        if (seen[p] == generation) continue;
        seen[p] = generation;
        const Step& s = program_[p];
        switch (s.op) {
            case OpMatch: return true;
            case OpJump: stack_.push_back(s.x); break;
            case OpSplit:
                // The second target is pushed first so that the first target is explored first;
                // for a yes or no answer the order does not change the result.
                stack_.push_back(s.y);
                stack_.push_back(s.x);
                break;
            case OpBegin:
                if (at == 0) stack_.push_back(p + 1);
                break;
            case OpEnd:
                if (at == count) stack_.push_back(p + 1);
                break;
            case OpWordEdge:
            case OpNotWordEdge: {
                // A boundary lies where the units on its two sides differ in being word units. In
                // "AB" there is one at 0 but none between A and B.
                const bool edge = (at > 0 && wordAt(at - 1)) != wordAt(at);
                if (edge == (s.op == OpWordEdge)) stack_.push_back(p + 1);
                break;
            }
            // Steps that consume a unit wait in list for the next unit of the name.
            default: list.push_back(p); break;
        }
    }
    return false;
}

bool NameRegex::Matches(const void* name, size_t count) const {
    auto nextGeneration = [this] {
        // When the counter wraps, all stamps are cleared and counting restarts at 1, so an old
        // stamp never equals a new generation.
        if (++generation_ == 0) {
            std::fill(seen_.begin(), seen_.end(), 0);
            generation_ = 1;
        }
        return generation_;
    };
    // With first_ known, a match can start only at a unit that is in it. An empty first_ allows
    // every position, including the end.
    auto mayStart = [&](size_t at) {
        return first_.empty() || (at < count && TestBit(first_, UpperCaseTable::Map(StoredUnit(name, at))));
    };
    current_.clear();
    // A thread started at 0 that reaches Match before consuming anything, as for an empty
    // expression, answers at once.
    if (mayStart(0) && AddThread(current_, seen_, nextGeneration(), 0, name, count, 0)) return true;
    for (size_t at = 0; at < count; ++at) {
        // No thread lives: a match can only start at a later position, at one of the units
        // that may start it.
        if (current_.empty()) {
            // An expression whose first step is "^" can only match from position 0, so once its
            // threads have died it has failed.
            if (program_.front().op == OpBegin) return false;
            if (!first_.empty()) {
                while (at < count && !mayStart(at)) ++at;
                // The loop above skips to the next unit that may start a match. With first_
                // unknown, new starts come only from the start thread added after each unit below.
                if (at == count) return false;
                if (AddThread(current_, seen_, nextGeneration(), 0, name, count, at)) return true;
            }
        }
        const wchar_t unit = UpperCaseTable::Map(StoredUnit(name, at));
        next_.clear();
        // One generation covers all of next_, so threads that reach the same step merge and next_
        // never holds a step twice.
        const uint32_t generation = nextGeneration();
        for (uint32_t pc : current_) {
            const Step& s = program_[pc];
            bool takes = false;
            switch (s.op) {
                case OpUnit: takes = unit == s.unit; break;
                // Any accepts every unit except a line terminator.
                case OpAny: takes = !IsLineTerminator(unit); break;
                case OpClass: takes = TestBit(classes_[s.x], unit) != s.negated; break;
                default: break;
            }
            // An advanced thread continues at pc + 1 with the position one further on; reaching
            // Match there ends the search.
            if (takes && AddThread(next_, seen_, generation, pc + 1, name, count, at + 1)) return true;
        }
        // A match may also start at the next position, unless it must start at the first.
        if (program_.front().op != OpBegin && mayStart(at + 1) &&
            AddThread(next_, seen_, generation, 0, name, count, at + 1))
            return true;
        // next_ becomes the live list, and the old current_ keeps its capacity for reuse as next_.
        std::swap(current_, next_);
    }
    return false;
}

}  // namespace QOR40Lib::Search
