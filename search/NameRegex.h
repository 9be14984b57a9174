// A regular expression that one stored name is tested against: the "regex:" term of a search
// with search filters.
//
// Syntax: the ECMAScript expressions of the C++ standard library without back-references and
// lookaheads: literals and escapes (\t \n \v \f \r \0 \xHH \uHHHH \cX, any non-alphanumeric
// unit), ".", classes "[...]" and "[^...]" with ranges, \d \D \w \W \s \S, anchors "^" "$" \b
// \B, groups "(...)" and "(?:...)", alternation "|", and the quantifiers * + ? {n} {n,} {n,m}
// with or without a trailing "?" (laziness changes nothing when only a yes or no is asked).
//
// Case never counts: every unit of the name and of the expression is compared after mapping
// through the UpperCaseTable; a class holds the upper-case images of its members.
//
// The expression is compiled to an automaton that is run without backtracking (every position
// of the automaton is visited at most once per unit of the name), and the automaton has at most
// kMaxProgram steps, counted repetitions written out: the work for a name is at most
// (length + 1) x kMaxProgram steps, whatever the expression. Longer automata are refused.
//
// A compiled expression is used by one thread at a time (Matches keeps its work lists).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace QOR40Lib::Search {

class NameRegex {
public:
    static constexpr size_t kMaxProgram = 2000;

    // Compiles pattern; false with error set to what is wrong (Chinese, for the status text).
    // The UpperCaseTable must have been built.
    bool Compile(std::wstring_view pattern, std::wstring& error);

    // Whether some part of the name matches. The name is given as stored: count code units at
    // any byte address.
    bool Matches(const void* name, size_t count) const;

    // Upper-case units that every matching name contains in a row (the longest such run found
    // at the top level of the expression, without "*", "?" or "|"); empty when none is known.
    const std::wstring& RequiredLiteral() const { return literal_; }

    size_t ProgramSize() const { return program_.size(); }

private:
    enum Op : uint8_t { OpUnit, OpAny, OpClass, OpSplit, OpJump, OpBegin, OpEnd, OpWordEdge, OpNotWordEdge, OpMatch };
    struct Step {
        Op op;
        bool negated = false;  // OpClass
        wchar_t unit = 0;      // OpUnit: upper case
        uint32_t x = 0;        // OpClass: class index; OpSplit, OpJump: target
        uint32_t y = 0;        // OpSplit: second target
    };
    friend class RegexCompiler;

    void FindFirstUnits();
    bool AddThread(std::vector<uint32_t>& list, std::vector<uint32_t>& seen, uint32_t generation, uint32_t pc,
                   const void* name, size_t count, size_t at) const;

    std::vector<Step> program_;
    std::vector<std::vector<uint64_t>> classes_;  // 65536-bit sets of upper-case units
    // The upper-case units that can start a match, when known (no assertion but "^" and no
    // empty match at the start): positions at other units are skipped while no thread lives.
    std::vector<uint64_t> first_;
    std::wstring literal_;
    // Work lists of Matches.
    mutable std::vector<uint32_t> current_, next_, seen_, stack_;
    mutable uint32_t generation_ = 0;
};

}  // namespace QOR40Lib::Search
