// Needs the middle library, which needs the leaf.
extern "C" int qx_middle_value();
extern "C" int qx_top_value() {
    return qx_middle_value() + 1;
}
