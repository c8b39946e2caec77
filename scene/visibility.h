// The visibility pass's z-buffer: every face of the scene is scan-converted
// into a photograph's own pixels, and the nearest face at each pixel leaves
// its visibility id in the pixel's top byte:
//
//   new pixel = (old AND 0x80FFFFFF) OR (id << 24)    when nearer
//
// Depth is single precision, larger nearer; equal depths keep the face drawn
// first. Id 0 marks an occluder: it wins pixels but names no face.
#pragma once

#include <cstdint>
#include <memory>

#include "drawing/spanproc.h"

class TDepthFunction;

class TZBufferSpanProc : public TSpanProc {
  public:
    // Over the locked pixels |base| of a |width| x |height| photograph:
    // every depth starts at -1.0e30. When a buffer cannot be had, IsValid
    // answers false and Span does nothing.
    TZBufferSpanProc(std::uint32_t* base, int width, int height);

    bool IsValid() const { return depths_ != nullptr && spanDepths_ != nullptr; }
    // The depth function of the face drawn next (not owned).
    void SetDepthFunction(TDepthFunction* function) { depthFunction_ = function; }
    // The id the following spans write.
    void SetId(std::uint32_t id) {
        keepMask_ = 0x80FFFFFFu;
        idBits_ = (id & 0xFFu) << 24;
    }
    void Span(int y, int x0, int x1) override;

  private:
    TDepthFunction* depthFunction_ = nullptr;
    std::uint32_t keepMask_ = 0x80FFFFFFu;
    std::uint32_t idBits_ = 0;
    std::unique_ptr<float[]> depths_;
    std::unique_ptr<float[]> spanDepths_;
    std::uint32_t* base_;
    std::uint32_t rowLength_;
    int height_;
};
