// The last library of the chain.
extern "C" int qx_leaf_value() {
    return 40;
}
