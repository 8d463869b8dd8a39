import Qt5Compat.GraphicalEffects as GE

// DefaultShadow's shader drop shadow, in a file of its own that is loaded
// only where shader effects draw: importing the effects loads Qt's shader
// compiler, whose 7 MB of static data would stay for the rest of the run.
GE.DropShadow {}
