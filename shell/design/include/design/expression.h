#pragma once
// The calculator behind every size and position of a design: one-line arithmetic with
// + - * / ^ !, parentheses, implicit products and a fixed set of functions, and its size
// form that adds percentages of a reference rectangle and the design's variables.
#include <string>
#include <string_view>
#include <vector>

#include "plat/gfx/geometry.h"

class _CViewPanel;
class _CBasicPanelStyle;

class CExpressionParser {
public:
    CExpressionParser() = default;
    virtual ~CExpressionParser() = default;

    // The value of the text; 0 for an empty text. A parser may evaluate several texts.
    double Evaluate(std::string_view text);

    // Whether the token can begin (bFirst) or continue a name.
    virtual bool IsNameChar(char token, bool bFirst) const;
    virtual bool IsNumberChar(char token) const;
    virtual bool IsFunction(std::string_view name) const;
    virtual double GetVariable(const std::string& name);
    virtual double ParseNumber(const std::string& text);

    // The vocabulary, shared by every parser.
    static bool IsBinaryOperator(std::string_view op);
    static bool IsOperandEnd(std::string_view token);
    static bool IsPostfixOperator(std::string_view op);
    static int Precedence(std::string_view op);

private:
    void Reset();
    void Prepare();
    void Advance();
    void Expect(char a, char b = 0);
    void ParseExpression();
    void ParseOperand();
    void ParseName();
    void ReadNumber();
    void CheckImplicitProduct();
    void ParseSuffix();
    void PushOperator(const std::string& op);
    void ApplyTop();
    double ApplyBinary(std::string_view op, double a, double b) const;
    double ApplyUnary(std::string_view op, double x) const;
    double PopValue();
    std::string PopOp();
    const std::string& TopOp() const;
    bool Descend();
    void Ascend() { --m_nDepth; }
    void ReportExpected(std::string_view what);

    std::vector<double> m_stkValues;
    std::vector<std::string> m_stkOps;
    char m_cToken = ' ';
    int m_nPos = -1;
    std::string m_sExpr;
    std::string m_sText;    // as given, for the syntax report
    int m_nDepth = 0;       // nesting of the recursive descent
    bool m_bStop = false;   // "=" ended the expression, or the nesting got too deep
};

// The result of an evaluation as the layout's integer: non-finite values give 0, finite
// ones saturate to the int32 range.
int TruncateResult(double v);

class CUnitParser : public CExpressionParser {
public:
    CUnitParser(_CViewPanel* view, const plat::Rect* rect, bool bHorizontal,
                _CBasicPanelStyle* panel)
        : m_pView(view), m_pRect(rect), m_bHorizontal(bHorizontal), m_pPanel(panel) {}

    bool IsNameChar(char token, bool bFirst) const override;
    bool IsNumberChar(char token) const override;
    double GetVariable(const std::string& name) override;
    double ParseNumber(const std::string& text) override;

private:
    _CViewPanel* m_pView;
    const plat::Rect* m_pRect;
    bool m_bHorizontal;
    _CBasicPanelStyle* m_pPanel;
};

// Sine and cosine of an angle in degrees, as the colour selector's hue wheel draws them.
double DegSin(double degrees);
double DegCos(double degrees);

// Where syntax errors of expressions go (once per expression text); by default the
// process's standard error.
using DesignLogFn = void (*)(std::string_view line);
void SetDesignLog(DesignLogFn fn);
