// Needs the leaf.
extern "C" int qx_leaf_value();
extern "C" int qx_middle_value() {
    return qx_leaf_value() + 2;
}
