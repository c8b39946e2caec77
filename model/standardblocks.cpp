// The five standard function blocks: values and exact local derivatives.
#include "model/standardblocks.h"

#include <cmath>
#include <cstdio>

#include "model/persisttext.h"
#include "model/vector3d.h"

namespace {

// Computes the outputs of the function blocks from their input values, together with the local
// Jacobian, which has one row per output and one column per input. Evaluate fills both, while
// EvaluateValues yields the same values without derivatives. Constructors fix the port counts and
// names, and those that take ports run the plain constructor first and then bind. The plane block
// gathers its inputs into an array and leaves both kinds of evaluation to one shared routine.
// Blocks can also be created unbound from a type name.
constexpr double kPlaneEpsilon = 1e-10;

// The plane block's point and orientation from its inputs |in| (p0, p1, p2
// as nine coordinates, then s and t); with |jacobian|, also the exact local
// derivatives.
void EvaluatePlane(const double (&in)[11], TDenseVector& values, TDenseMatrix* jacobian) {
    const TVector3D p0(in[0], in[1], in[2]);
    const TVector3D a = TVector3D(in[3], in[4], in[5]) - p0;  // p1 - p0
    const TVector3D b = TVector3D(in[6], in[7], in[8]) - p0;  // p2 - p0
    const double s = in[9], t = in[10];

    // The point in the plane.
    const TVector3D point = p0 + s * a + t * b;
    // The point equals (1 - s - t) p0 + s p1 + t p2. With p0 = (0,0,0), p1 = (1,0,0), p2 =
    // (0,1,0), s = 2 and t = 3 it is (2, 3, 0).
    values[0] = point.x;
    values[1] = point.y;
    values[2] = point.z;

    // The orientation from the unnormalised normal; the small term keeps the
    // ratios defined for a degenerate plane.
    const TVector3D n = a.Cross(b);
    // The epsilon enters both sums, so r and q are at least 1e-5 and neither division below meets
    // a zero. For the normal (0, 0, 1) this gives r = 1e-5, the first angle acos(0), a quarter
    // turn, and a second angle of about 1e-5 instead of exactly 0.
    const double rr = n.x * n.x + n.y * n.y + kPlaneEpsilon;  // r^2
    const double qq = rr + n.z * n.z;                         // q^2
    const double r = std::sqrt(rr), q = std::sqrt(qq);
    // Both angles lie between 0 and pi. The x component of the normal enters only as a square, so
    // normals that differ just in its sign give the same pair of angles.
    values[3] = std::acos(n.y / r);
    values[4] = std::acos(n.z / q);
    // Leaving here gives the caller without a Jacobian exactly the values that the full evaluation
    // computes.
    if (jacobian == nullptr) return;

    TDenseMatrix& d = *jacobian;
    // The code below writes only the nonzero pattern. X, for example, does not depend on any y or
    // z coordinate, and the two angles do not depend on s or t, so those elements rely on this
    // fill.
    d.Fill(0.0);
    for (std::uint32_t c = 0; c < 3; ++c) {
        // The three point weights add up to 1; for s = 2 and t = 3 they are -4, 2 and 3. Columns 9
        // and 10 hold the derivatives by s and t, which are the edge vectors themselves.
        d[c][c] = 1.0 - s - t;
        d[c][3 + c] = s;
        d[c][6 + c] = t;
        d[c][9] = a[static_cast<int>(c)];
        d[c][10] = b[static_cast<int>(c)];
    }
    // d acos(u) = -du / sqrt(1 - u^2). For u = ny / r, 1 - u^2 = (nx^2 + eps)
    // / r^2, which gives the gradient of alpha with respect to n:
    const double sx = std::sqrt(n.x * n.x + kPlaneEpsilon);
    // The last component is 0 because the first angle uses only the x and y parts of the normal.
    // The epsilon inside sx keeps the division finite where n.x is 0.
    const TVector3D gAlpha(n.x * n.y / (rr * sx), -sx / rr, 0.0);
    // For v = nz / q, 1 - v^2 = r^2 / q^2:
    const TVector3D gBeta(n.x * n.z / (qq * r), n.y * n.z / (qq * r), -r / qq);
    // With n = a x b, a change da moves f by da . (b x g), db by db . (g x a);
    // a = p1 - p0 and b = p2 - p0 carry that to the three points.
    const TVector3D* gradients[2] = {&gAlpha, &gBeta};
    for (std::uint32_t k = 0; k < 2; ++k) {
        const TVector3D& g = *gradients[k];
        const TVector3D da = b.Cross(g);
        const TVector3D db = g.Cross(a);
        double* row = d[3 + k];
        for (int c = 0; c < 3; ++c) {
            // p0 is subtracted in both edges, so its derivative is the negated sum of the other
            // two. Along each axis the three point columns thus cancel, up to rounding, as they
            // must: moving all three points together does not turn the plane.
            row[c] = -(da[c] + db[c]);
            row[3 + c] = da[c];
            row[6 + c] = db[c];
        }
    }
}

}  // namespace

// ---- TMultiplyBlock --------------------------------------------------------

TMultiplyBlock::TMultiplyBlock() : TFunctionBlock(2, 1, "MultiplyBlock") {
    SetInputName(0, "leftOp");
    SetInputName(1, "rightOp");
    SetOutputName(0, "product");
}

TMultiplyBlock::TMultiplyBlock(TPort* left, std::uint32_t leftIndex, TPort* right,
                               std::uint32_t rightIndex)
    : TMultiplyBlock() {
    // BindInput takes the index before the port, the reverse of this constructor's parameter
    // order.
    BindInput(0, leftIndex, left);
    BindInput(1, rightIndex, right);
}

std::unique_ptr<TFunctionBlock> TMultiplyBlock::Clone() const {
    return std::make_unique<TMultiplyBlock>();
}

void TMultiplyBlock::Evaluate(TDenseVector& values, TDenseMatrix& jacobian) {
    double left = InputValue(0), right = InputValue(1);
    values[0] = left * right;
    // Each derivative is the other factor. The two assignments cover the whole 1 x 2 matrix, so no
    // fill is needed first.
    jacobian[0][0] = right;
    jacobian[0][1] = left;
}

void TMultiplyBlock::EvaluateValues(TDenseVector& values) {
    values[0] = InputValue(0) * InputValue(1);
}

// ---- TAddConstantBlock -----------------------------------------------------

TAddConstantBlock::TAddConstantBlock(std::uint32_t n, double c)
    : TFunctionBlock(n, n, "AddConstantBlock"), constant_(c) {
    for (std::uint32_t k = 0; k < n; ++k) {
        SetInputName(k, "leftOp");
        SetOutputName(k, "sum");
    }
}

TAddConstantBlock::TAddConstantBlock() : TAddConstantBlock(1, kQuarterTurn) {}

TAddConstantBlock::TAddConstantBlock(double c, TPort* port, std::uint32_t first,
                                     std::uint32_t n)
    : TAddConstantBlock(n, c) {
    // Binds n consecutive outputs of one port: with first = 3 and n = 2, inputs 0 and 1 read its
    // indices 3 and 4.
    for (std::uint32_t k = 0; k < n; ++k) BindInput(k, first + k, port);
}

std::unique_ptr<TFunctionBlock> TAddConstantBlock::Clone() const {
    return std::unique_ptr<TFunctionBlock>(new TAddConstantBlock(GetCount(), constant_));
}

void TAddConstantBlock::Evaluate(TDenseVector& values, TDenseMatrix& jacobian) {
    // Output k depends on input k alone, so the matrix is the identity, and the elements off the
    // diagonal must be cleared explicitly.
    jacobian.Fill(0.0);
    for (std::uint32_t k = 0; k < GetCount(); ++k) {
        values[k] = InputValue(k) + constant_;
        jacobian[k][k] = 1.0;
    }
}

void TAddConstantBlock::EvaluateValues(TDenseVector& values) {
    for (std::uint32_t k = 0; k < GetCount(); ++k) values[k] = InputValue(k) + constant_;
}

bool TAddConstantBlock::Read(TStream& stream) {
    std::uint32_t count;
    PersistReadUnsigned(stream, count);
    double c;
    PersistReadDouble(stream, c);
    PersistCheck(PersistReadKeyword(stream) == kPersistCloseBrace);
    constant_ = c;
    return true;
}

bool TAddConstantBlock::Write(TStream& stream) {
    // The order here is a contract with Read, which begins at the count. The opening brace must
    // therefore have been consumed before Read is called.
    PersistWriteKeyword(stream, kPersistOpenBrace);
    PersistWriteUnsigned(stream, GetCount());
    PersistWriteDouble(stream, constant_);
    PersistWriteKeyword(stream, kPersistCloseBrace);
    return true;
}

// ---- TConstantBlock --------------------------------------------------------

TConstantBlock::TConstantBlock(double c)
    : TFunctionBlock(0, 1, "ConstantBlock"), constant_(c) {
    SetOutputName(0, "constant");
}

std::unique_ptr<TFunctionBlock> TConstantBlock::Clone() const {
    return std::make_unique<TConstantBlock>(constant_);
}

// With no inputs the Jacobian has no columns, so there is nothing to write into it.
void TConstantBlock::Evaluate(TDenseVector& values, TDenseMatrix&) {
    values[0] = constant_;
}

void TConstantBlock::EvaluateValues(TDenseVector& values) {
    values[0] = constant_;
}

// ---- TPlaneParameterBlock --------------------------------------------------

TPlaneParameterBlock::TPlaneParameterBlock()
    : TFunctionBlock(11, 5, "PlaneParameterBlock") {
    for (int k = 0; k < 3; ++k) {
        for (int a = 0; a < 3; ++a) {
            char name[8];
            // Point k and axis a land on input 3k + a, the layout EvaluatePlane expects; k = 1 and
            // a = 2 name input 5 "p1z".
            std::snprintf(name, sizeof name, "p%d%c", k, "xyz"[a]);
            SetInputName(static_cast<std::uint32_t>(3 * k + a), name);
        }
    }
    SetInputName(kInputS, "s");
    SetInputName(kInputT, "t");
    const char* const outputs[] = {"X", "Y", "Z", "alpha", "beta"};
    for (std::uint32_t i = 0; i < 5; ++i) SetOutputName(i, outputs[i]);
}

std::unique_ptr<TFunctionBlock> TPlaneParameterBlock::Clone() const {
    auto copy = std::make_unique<TPlaneParameterBlock>();
    for (std::uint32_t j = 0; j < GetInputCount(); ++j) {
        std::uint32_t index;
        TPort* port;
        GetInputBinding(j, index, port);
        // The copy is tied to the same ports and indices as this block, so both read the same
        // inputs.
        copy->BindInput(j, index, port);
    }
    return copy;
}

void TPlaneParameterBlock::Evaluate(TDenseVector& values, TDenseMatrix& jacobian) {
    double in[11];
    // The array order is the input order: nine coordinates, then s at 9 and t at 10.
    for (std::uint32_t j = 0; j < 11; ++j) in[j] = InputValue(j);
    EvaluatePlane(in, values, &jacobian);
}

void TPlaneParameterBlock::EvaluateValues(TDenseVector& values) {
    double in[11];
    for (std::uint32_t j = 0; j < 11; ++j) in[j] = InputValue(j);
    EvaluatePlane(in, values, nullptr);
}

// ---- TZPlaneBlock ----------------------------------------------------------

TZPlaneBlock::TZPlaneBlock() : TFunctionBlock(3, 3, "ZPlaneBlock") {
    SetInputName(0, "Z0");
    SetInputName(1, "s");
    SetInputName(2, "t");
    SetOutputName(0, "X");
    SetOutputName(1, "Y");
    SetOutputName(2, "Z");
}

TZPlaneBlock::TZPlaneBlock(TPort* z0, std::uint32_t z0Index, TPort* s,
                           std::uint32_t sIndex, TPort* t, std::uint32_t tIndex)
    : TZPlaneBlock() {
    BindInput(0, z0Index, z0);
    BindInput(1, sIndex, s);
    BindInput(2, tIndex, t);
}

std::unique_ptr<TFunctionBlock> TZPlaneBlock::Clone() const {
    return std::make_unique<TZPlaneBlock>();
}

void TZPlaneBlock::Evaluate(TDenseVector& values, TDenseMatrix& jacobian) {
    EvaluateValues(values);
    jacobian.Fill(0.0);
    // The matrix is a constant permutation, because the outputs are the inputs reordered: Z0 = 5,
    // s = 2 and t = 3 give (2, 3, 5). A change to the order in EvaluateValues has to be repeated
    // here.
    jacobian[0][1] = 1.0;
    jacobian[1][2] = 1.0;
    jacobian[2][0] = 1.0;
}

void TZPlaneBlock::EvaluateValues(TDenseVector& values) {
    values[0] = InputValue(1);
    values[1] = InputValue(2);
    values[2] = InputValue(0);
}

// ---- Loading by type name --------------------------------------------------

std::unique_ptr<TFunctionBlock> CreateFunctionBlock(const TRefString& typeName) {
    // These strings must match the names the constructors pass to TFunctionBlock. An unknown name
    // yields null, which the caller has to check for. The blocks come back without bindings, and
    // the two kinds that hold a constant start with a default one.
    if (typeName == "ZPlaneBlock") return std::make_unique<TZPlaneBlock>();
    if (typeName == "MultiplyBlock") return std::make_unique<TMultiplyBlock>();
    if (typeName == "PlaneParameterBlock")
        return std::make_unique<TPlaneParameterBlock>();
    if (typeName == "ConstantBlock") return std::make_unique<TConstantBlock>(0.0);
    if (typeName == "AddConstantBlock") return std::make_unique<TAddConstantBlock>();
    return nullptr;
}
