// The layouts that place and scale the active receivers (side by side, stacked, grid), for the
// receiver set, the frame loop and the Receive panel.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "Receiver.h"
#include "ofAppRunner.h"
#include "ofTypes.h"

// (value - low) / (high - low), not clamped.
inline float normalize(float value, float low, float high) { return (value - low) / (high - low); }

namespace ofxTextureShare {

namespace detail {
// The window's width and height, or false when there is nothing to arrange: no receivers,
// or a window with a side of 0 (minimised), whose fractions would be 0 / 0.
template <class Container>
bool windowToArrange(const Container& receivers, int& W, int& H) {
    if (receivers.empty()) return false;
    W = ofGetWidth();
    H = ofGetHeight();
    return W > 0 && H > 0;
}

// Side by side in columns of W / n pixels from the left edge (n > 0); the vertical scale of
// each receiver is heightScale(its texture height).
template <class Container, class HeightScale>
void arrangeInColumns(Container& receivers, int W, HeightScale heightScale) {
    const uint64_t cellW = static_cast<uint64_t>(W) / receivers.size();
    const float fx = normalize(static_cast<float>(cellW), 0, static_cast<float>(W));
    uint64_t i = 0;
    for (auto& receiver : receivers) {
        const float tw = receiver.getTexture().getWidth(), th = receiver.getTexture().getHeight();
        receiver.setPosition(ofVec3f(static_cast<float>(i * cellW), 0, 0));
        receiver.setScale(ofVec2f((static_cast<float>(W) / tw) * fx, heightScale(th)));
        ++i;
    }
}
}  // namespace detail

// Sets every receiver's position and scale from the window size and its texture's size.
// A window with a side of 0 (minimised) is not arranged: receivers keep their last placement.
template <class ReceiverType = Receiver, class Container = std::vector<ReceiverType>>
class Layout {
public:
    virtual ~Layout() = default;
    virtual void arrange(Container& receivers) = 0;
};

// Columns of W / n pixels from the left edge, each as high as the window.
template <class ReceiverType = Receiver, class Container = std::vector<ReceiverType>>
class HorizontallyEquallySpacedLayout : public Layout<ReceiverType, Container> {
public:
    void arrange(Container& receivers) override {
        int W = 0, H = 0;
        if (!detail::windowToArrange(receivers, W, H)) return;
        detail::arrangeInColumns(receivers, W, [H](float th) { return static_cast<float>(H) / th; });
    }
};

// Rows of H / n pixels from the top edge, each as wide as the window.
template <class ReceiverType = Receiver, class Container = std::vector<ReceiverType>>
class VerticallyEquallySpacedLayout : public Layout<ReceiverType, Container> {
public:
    void arrange(Container& receivers) override {
        int W = 0, H = 0;
        if (!detail::windowToArrange(receivers, W, H)) return;
        const uint64_t cellH = static_cast<uint64_t>(H) / receivers.size();
        const float fy = normalize(static_cast<float>(cellH), 0, static_cast<float>(H));
        uint64_t i = 0;
        for (ReceiverType& receiver : receivers) {
            const float tw = receiver.getTexture().getWidth(), th = receiver.getTexture().getHeight();
            receiver.setPosition(ofVec3f(0, static_cast<float>(i * cellH), 0));
            receiver.setScale(ofVec2f(static_cast<float>(W) / tw, (static_cast<float>(H) / th) * fy));
            ++i;
        }
    }
};

// Rows of `columns` cells, W / columns by H / rows, filled from the top left. Fewer receivers
// than rows stand in one row along the top at their textures' own height.
// A count of 0 is taken as 1, so no grid ever has 0 rows or columns.
template <class ReceiverType = Receiver, class Container = std::vector<ReceiverType>>
class GridLayout : public Layout<ReceiverType, Container> {
public:
    GridLayout(uint8_t rows, uint8_t columns) : rows(rows > 0 ? rows : 1), columns(columns > 0 ? columns : 1) {}

    uint8_t getRows() const { return rows; }
    uint8_t getColumns() const { return columns; }

    void arrange(Container& receivers) override {
        int W = 0, H = 0;
        if (!detail::windowToArrange(receivers, W, H)) return;
        if (receivers.size() < rows)
            detail::arrangeInColumns(receivers, W, [](float) { return 1.0f; });
        else
            arrangeGrid(receivers, W, H);
    }

private:
    void arrangeGrid(Container& receivers, int W, int H) {
        const int32_t cellW = W / static_cast<int32_t>(columns);
        const int32_t cellH = H / static_cast<int32_t>(rows);
        const float fx = normalize(static_cast<float>(cellW), 0, static_cast<float>(W));
        const float fy = normalize(static_cast<float>(cellH), 0, static_cast<float>(H));
        uint64_t column = 0, row = 0, i = 0;
        for (ReceiverType& receiver : receivers) {
            if (i > 0 && i % columns == 0) {
                column = 0;
                ++row;
            }
            const float tw = receiver.getTexture().getWidth(), th = receiver.getTexture().getHeight();
            receiver.setPosition(ofVec3f(static_cast<float>(column * static_cast<uint64_t>(cellW)),
                                         static_cast<float>(row * static_cast<uint64_t>(cellH)), 0));
            receiver.setScale(ofVec2f((static_cast<float>(W) / tw) * fx, (static_cast<float>(H) / th) * fy));
            ++column;
            ++i;
        }
    }

    const uint8_t rows;
    const uint8_t columns;
};

}  // namespace ofxTextureShare

// The layout of a ReceiverLayout index, by its low 8 bits: 1 side by side, 2 stacked,
// 3 a 2 x 5 grid, anything else none (empty).
std::unique_ptr<ofxTextureShare::Layout<>> makeLayout(int32_t index);
