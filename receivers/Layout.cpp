// makeLayout: the layout of a ReceiverLayout setting, for the family selection and the Receive panel.
#include "Layout.h"

std::unique_ptr<ofxTextureShare::Layout<>> makeLayout(int32_t index) {
    switch (static_cast<uint8_t>(index)) {
        case 1: return std::make_unique<ofxTextureShare::HorizontallyEquallySpacedLayout<>>();
        case 2: return std::make_unique<ofxTextureShare::VerticallyEquallySpacedLayout<>>();
        case 3: return std::make_unique<ofxTextureShare::GridLayout<>>(2, 5);
        default: return nullptr;
    }
}
