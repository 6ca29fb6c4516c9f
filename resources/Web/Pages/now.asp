<!-- #include file="common.inc" -->
<%
' What each channel shows now, asked of the guide service. The channels come from the
' query (ch=id1,id2,...) or from the list below.
Dim epg, channels, ch, data, title, count, a, b
channels = Request.QueryString("ch")
If channels = "" Then channels = "1 BBC ONE,2 BBC TWO,3 ITV,4 Channel 4,5 Channel 5"
PageHead "On now"
Set epg = Server.CreateObject("ZTVEpg.Ctrl")
If epg Is Nothing Then
    Response.Write "<p id=""error"">The guide service is not available.</p>" & vbCrLf
Else
    Response.Write "<table id=""now""><tr><th>Channel</th><th>Programme</th></tr>" & vbCrLf
    For Each ch In Split(channels, ",")
        ch = Trim(ch)
        data = ""
        On Error Resume Next
        count = epg.GetEPGDataCount(ch)
        epg.GetEPGDataByDate ch, Now, data
        On Error GoTo 0
        title = "-"
        a = InStr(data, "<title")
        If a > 0 Then
            a = InStr(a, data, ">") + 1
            b = InStr(a, data, "</title>")
            If b > a Then title = Mid(data, a, b - a)
        End If
        Response.Write "<tr><td>" & H(ch) & "</td><td>" & title & "</td></tr>" & vbCrLf
    Next
    Response.Write "</table>" & vbCrLf
End If
PageFoot
%>
