// ReceiverSet: the application's receivers, their layout and the probe that lists senders, for
// VexalPreview, the composition and the Receive panel.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "Layout.h"
#include "Receiver.h"

// The application's receivers: a probe that only lists senders, the active receivers in
// order of creation (held by value, moved when the array grows) and the layout placing them.
class ReceiverSet {
public:
    ReceiverSet();
    ReceiverSet(const ReceiverSet&) = delete;
    ReceiverSet& operator=(const ReceiverSet&) = delete;
    // Members go in reverse order: the layout, then the receivers first to last, then the probe.
    ~ReceiverSet() = default;

    // Destroys every active receiver; the layout stays installed.
    void clear();
    // True when an active receiver has exactly this name (the probe is not searched).
    bool hasReceiver(const std::string& senderName) const;
    // The first active receiver with exactly this name; ReceiverNotFoundException when none.
    ofxTextureShare::Receiver& getReceiver(const std::string& senderName);
    // Takes ownership and destroys the previous layout; a new layout arranges at once.
    void setLayout(std::unique_ptr<ofxTextureShare::Layout<>> newLayout);
    // Arranges the active receivers with the installed layout, if any.
    void arrange();

    // Whether drawing the active receivers now could give another image than at the last
    // rememberDrawing: a receiver added, removed, moved, scaled, flipped, shown, hidden or
    // given a new texture or a new frame, or one that does not cover what it is drawn over.
    bool drawingChanged() const;
    void rememberDrawing();
    // True when every active receiver's texture is opaque: drawn blended or not, it replaces
    // what it covers.
    bool allOpaque() const;

    ofxTextureShare::Receiver& getProbe() { return probe; }
    std::vector<ofxTextureShare::Receiver>& getReceivers() { return receivers; }
    const std::vector<ofxTextureShare::Receiver>& getReceivers() const { return receivers; }
    ofxTextureShare::Layout<>* getLayout() const { return layout.get(); }

private:
    // What a receiver's drawing depends on besides its texture's pixels.
    struct Placement {
        GLuint texture;
        float width, height, x, y, z, scaleX, scaleY;
        bool flipX, enabled, received;
        bool operator==(const Placement& other) const;
    };
    std::vector<Placement> placements() const;

    ofxTextureShare::Receiver probe;
    std::vector<ofxTextureShare::Receiver> receivers;
    std::unique_ptr<ofxTextureShare::Layout<>> layout;
    std::vector<Placement> drawnPlacements;
};
