// Work of a higher layer that follows every routing pass and every refresh walk, on the same
// thread: the state changes staged during the pass are applied once the pass is over.
#pragma once

class CAfterPass {
 public:
  // Must not allocate when nothing was staged.
  virtual void RunAfterPass() = 0;

 protected:
  ~CAfterPass() = default;
};
