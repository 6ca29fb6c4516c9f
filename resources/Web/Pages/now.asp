<!-- #include file="common.inc" -->
<%
' What each channel shows now, asked of the guide service. The channels are the guide's
' channel ids ("number name"), taken from the query (ch=id1,id2,...) or from the list
' below: put your own line-up there.
Dim epg, channels, ch, data, title, starts, ends
channels = Request.QueryString("ch")
If channels = "" Then channels = "1 Nuvadex One,2 Nuvadex Two,7 Nuvadex News & Weather"
PageHead "On now"
Set epg = Server.CreateObject("ZTVEpg.Ctrl")
If epg Is Nothing Then
    Response.Write "<p id=""error"">The guide service is not available.</p>" & vbCrLf
Else
    Response.Write "<table id=""now""><tr><th>Channel</th><th>Programme</th><th>Time</th></tr>" & vbCrLf
    For Each ch In Split(channels, ",")
        ch = Trim(ch)
        data = ""
        On Error Resume Next
        epg.GetEPGDataByDate ch, Now, data
        On Error GoTo 0
        ' The answer is XML: its texts are escaped already and go into the page as they are.
        title = ElementText(data, "title")
        If title = "" Then title = "-"
        starts = ElementText(data, "start")
        ends = ElementText(data, "end")
        Response.Write "<tr><td>" & H(ch) & "</td><td>" & title & "</td><td>"
        If starts <> "" Then Response.Write Mid(starts, 10) & " - " & Mid(ends, 10)
        Response.Write "</td></tr>" & vbCrLf
    Next
    Response.Write "</table>" & vbCrLf
End If
Response.Write "<p><a href=""form.asp"">Your settings</a></p>" & vbCrLf
PageFoot

' The text of the first element called name in the XML text, or "".
Function ElementText(xml, name)
    Dim a, b
    ElementText = ""
    a = InStr(xml, "<" & name & ">")
    If a = 0 Then Exit Function
    a = a + Len(name) + 2
    b = InStr(a, xml, "</" & name & ">")
    If b > a Then ElementText = Mid(xml, a, b - a)
End Function
%>
