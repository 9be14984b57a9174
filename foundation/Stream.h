// Random-access byte stream: the one interface through which the database engine and the list
// files reach their files, so that a test can hand them a damaged or failing file.
// No stream is safe for concurrent use; each owner serialises access.
#pragma once

#include <windows.h>

namespace QOR40Lib::System {

class Stream {
public:
    virtual ~Stream() = default;

    virtual LONGLONG GetLength() = 0;
    virtual LONGLONG GetPosition() = 0;
    virtual void SeekFromStart(LONGLONG offset) = 0;
    virtual void SeekFromCurrent(LONGLONG offset) = 0;
    // Moves to the end (the program only passes 0).
    virtual void SeekFromEnd(LONGLONG offset) = 0;
    // Writes all count bytes or raises.
    virtual void Write(const void* buffer, LONGLONG count) = 0;
    // Reads exactly count bytes or raises Win32Exception 38 "Read: Read past EOF".
    virtual void Read(void* buffer, LONGLONG count) = 0;
    // Address of the byte at offset, or null when the stream has no memory view.
    virtual BYTE* PointerAt(LONGLONG offset) = 0;
    virtual void SetEndOfFile() = 0;
    virtual void Flush() = 0;
};

}  // namespace QOR40Lib::System
