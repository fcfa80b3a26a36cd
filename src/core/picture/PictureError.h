#pragma once

#include "core/MessageError.h"

// A failure of picture work (loading, decoding, encoding, writing), raised to the handler that started it.
class PictureError : public MessageError {
public:
    using MessageError::MessageError;
};
