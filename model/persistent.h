// MPersistent, the persistence mixin of every saved object of the modeling
// core (the scene, photographs, cameras, primitives, state objects, function
// blocks, pins, key frames, texture edits).
#pragma once

#include "model/changestamp.h"
#include "model/stream.h"

class MPersistent {
  public:
    // The failures of reading and writing the scene text, thrown by value.
    // The operation that started the reading or writing catches them.
    enum EError {
        kErrStructure = 1,       // an expected keyword, brace or value is missing
        kErrBadReal = 2,         // a token does not convert to a real number
        kErrBadSigned = 3,       // ... to a signed integer
        kErrBadUnsigned = 4,     // ... to an unsigned integer
        kErrTokenTooLong = 8,    // a token is longer than 255 characters
        kErrRealRange = 9,       // a real lies outside -1000000 .. 1000000
        kErrSignedRange = 10,    // a signed integer lies outside -10000 .. 10000
        kErrUnsignedRange = 11,  // an unsigned integer is above 10000
    };

    virtual ~MPersistent() = default;
    // Read and write the object's record; the defaults store nothing and
    // answer true. Failures are thrown as EError.
    virtual bool Read(TStream& stream);
    virtual bool Write(TStream& stream);
    virtual TChangeStamp GetChangeStamp() const { return changeStamp_; }

  protected:
    TChangeStamp changeStamp_ = 0;
};
