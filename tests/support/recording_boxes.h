// A message-box sink that records every box instead of showing it and answers with `answer`.
#pragma once

#include "platform/core/window.h"

#include <vector>

namespace corvid::test {

class RecordingBoxes : public MessageBoxSink {
public:
    int ShowMessageBox(const CString& text, UINT type) override
    {
        texts.push_back(text);
        types.push_back(type);
        return answer;
    }

    std::vector<CString> texts;
    std::vector<UINT> types;
    int answer = IDOK;
};

} // namespace corvid::test
