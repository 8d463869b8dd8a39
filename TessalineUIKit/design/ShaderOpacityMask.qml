import Qt5Compat.GraphicalEffects as GE

// The shader mask of FadeOut and Shimmer, in a file of its own that is
// loaded only where shader effects draw (see ShaderDropShadow.qml).
GE.OpacityMask {}
